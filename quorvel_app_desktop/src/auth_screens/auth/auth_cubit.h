#pragma once

#include "auth_screens/auth/auth_services.h"
#include "auth_screens/auth/auth_state.h"
#include "domain/models/user_model.h"
#include "framework/cubit.h"
#include "zorp_exception/models/response_status_model.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>

// The state holder the four sign-in pages share.
class AuthCubit : public framework::Cubit<AuthState> {
 public:
  // Null services: every call fails, every query answers false.
  explicit AuthCubit(std::shared_ptr<AuthServices> services);
  ~AuthCubit() override;

  QCoro::Task<> login(QString email, QString password);
  QCoro::Task<> loginWithGoogle();
  void goToForgotPassword();
  QCoro::Task<> forgotPassword(QString email);
  void handleContinueData(const QString& email, const QString& password);
  QCoro::Task<> handleRegisterOrUpdate(QString name, QString phone, QString register_);
  void handleInformationData(const QString& name, const QString& phone, const QString& register_);
  QCoro::Task<> handleCompleteDataQuit();
  void refresh();
  void navigate(const QString& path);

  void _setLoading();
  void _updateUser(std::optional<AuthStatus> status = std::nullopt);
  void _resetIsEnabled();
  void _displaySnackBar(const ResponseStatusModel& result);

  const UserModel& user() const { return _user; }
  const QString& password() const { return _password; }
  bool isEnabled() const { return _isEnabled; }
  bool isRegister() const { return _isRegister; }
  const AuthServices& services() const { return *_services; }
  const std::shared_ptr<AuthServices>& sharedServices() const { return _services; }

 private:
  void takeCurrentUser();

  std::shared_ptr<AuthServices> _services;
  bool _isEnabled = true;
  bool _isRegister = false;
  QString _password;
  UserModel _user;
  // What was typed in this module's life. It is laid over the user service's current user whenever
  // that is taken, so a record loaded meanwhile never wipes the user's input.
  struct Typed {
    std::optional<QString> email;
    std::optional<QString> name;
    std::optional<QString> phone;
    std::optional<QString> register_;
  } typed_;
  // Calls that finish after the holder went must not touch it.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};
