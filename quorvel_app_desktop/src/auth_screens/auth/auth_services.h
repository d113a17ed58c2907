#pragma once

#include "auth_screens/auth/pages/apple_login_view.h"
#include "domain/models/user_model.h"
#include "zorp_exception/models/response_status_model.h"

#include <QString>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

// What the sign-in pages need of the authentication and user services; the composition root binds the
// program's services, tests give fakes. A call nobody provides fails like any other (the user sees the
// default failure text), a query answers false.
class AuthServices {
 public:
  virtual ~AuthServices() = default;

  virtual QCoro::Task<ResponseStatusModel> loginWithEmail(QString email, QString password);
  // The result and whether the sign-in created the account. noBrowser is told the address that leads to the
  // consent page (a page of the user's own) when no browser could show it; the sign-in still waits for the
  // page to answer.
  virtual QCoro::Task<ResponseWith<bool>> loginWithGoogle(std::function<void(const QUrl&)> noBrowser);
  // Apple sign-in with the tokens of the Apple sign-in page.
  virtual QCoro::Task<ResponseWith<bool>> loginWithApple(QString token, QString idToken, QString email);
  // Where the Apple sign-in page is; without one the Apple button only ends its loading.
  virtual std::optional<AppleSignInPage> appleSignInPage() const;
  virtual QCoro::Task<ResponseStatusModel> sendPasswordResetEmail(QString email);
  virtual QCoro::Task<ResponseStatusModel> registerAccount(UserModel user, QString password);
  virtual QCoro::Task<ResponseStatusModel> handleUserUpdate(UserModel user);
  virtual QCoro::Task<void> logout();
  // The authentication service's sign-in flag and account status.
  virtual bool isUserLogged() const;
  virtual bool statusIsMissingFields() const;
  virtual bool statusIsEmailNotVerified() const;
  virtual bool isProviderRegister() const;
  // Whether the signed-in account's e-mail address is verified (a back end that sends no e-mails verifies
  // new accounts at once).
  virtual bool isEmailVerified() const;
  // The user service's current user; nullopt leaves the pages' own record as it is.
  virtual std::optional<UserModel> currentUser() const;
  // Navigation through the navigation controller.
  virtual void navigate(const QString& path);
  // The snack of a result (closable, 8 s, no link).
  virtual void snackBar(const ResponseStatusModel& result);
};
