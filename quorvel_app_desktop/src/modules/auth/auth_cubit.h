#pragma once

#include "domain/models/user_model.h"
#include "framework/cubit.h"
#include "modules/auth/auth_state.h"
#include "modules/auth/pages/apple_login_view.h"
#include "zorp_exception/models/response_status_model.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>

// What the sign-in pages need of the authentication and user services. Start-up fills it from the
// process-wide services; tests give fakes.
struct AuthServices {
  std::function<QCoro::Task<ResponseStatusModel>(QString email, QString password)> loginWithEmail;
  // The result and whether the sign-in created the account.
  std::function<QCoro::Task<ResponseWith<bool>>()> loginWithGoogle;
  // Apple sign-in with the tokens of the Apple sign-in page, and where that page is; without a page
  // the Apple button only ends its loading.
  AppleSignInHandOver loginWithApple;
  std::function<AppleSignInPage()> appleSignInPage;
  std::function<QCoro::Task<ResponseStatusModel>(QString email)> sendPasswordResetEmail;
  std::function<QCoro::Task<ResponseStatusModel>(UserModel user, QString password)> registerAccount;
  std::function<QCoro::Task<ResponseStatusModel>(UserModel user)> handleUserUpdate;
  std::function<QCoro::Task<void>()> logout;
  // The authentication service's sign-in flag and account status.
  std::function<bool()> isUserLogged;
  std::function<bool()> statusIsMissingFields;
  std::function<bool()> statusIsEmailNotVerified;
  std::function<bool()> isProviderRegister;
  // The user service's current user.
  std::function<UserModel()> currentUser;
  // Navigation through the navigation controller; empty means NavigationController::to.
  std::function<void(const QString& path)> navigate;
  // The snack of a result (closable, 8 s, no link); empty means NotificationController::snackBar.
  std::function<void(const ResponseStatusModel& result)> snackBar;
};

// The state holder the four sign-in pages share.
class AuthCubit : public framework::Cubit<AuthState> {
 public:
  explicit AuthCubit(AuthServices services);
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
  // Through the injected navigator when there is one, else the app-wide one.
  void navigate(const QString& path);

  void _setLoading();
  void _updateUser(std::optional<AuthStatus> status = std::nullopt);
  void _resetIsEnabled();
  void _displaySnackBar(const ResponseStatusModel& result);

  const UserModel& user() const { return _user; }
  const QString& password() const { return _password; }
  bool isEnabled() const { return _isEnabled; }
  bool isRegister() const { return _isRegister; }
  const AuthServices& services() const { return _services; }

 private:
  void takeCurrentUser();

  AuthServices _services;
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
