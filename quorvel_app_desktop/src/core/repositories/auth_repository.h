#pragma once

#include "zorp_exception/models/response_status_model.h"

#include <QString>
#include <QUrl>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>

namespace quorvel::cloud {
class IdentityClient;
class GoogleDesktopSignIn;
}  // namespace quorvel::cloud

// Every call of the sign-in module to the identity service and to the desktop Google sign-in, each outcome
// as a status record. Nothing is thrown to the caller.
class AuthRepository {
 public:
  // Waits for a full sign-out of the program (the authentication service's logout).
  using SignOut = std::function<QCoro::Task<void>()>;

  static constexpr qint64 kGoogleSignInLimitMs = 120000;

  AuthRepository(quorvel::cloud::IdentityClient& identity, quorvel::cloud::GoogleDesktopSignIn& google,
                 SignOut signOut);

  QCoro::Task<ResponseStatusModel> signInUsingEmailPassword(QString email, QString password);
  QCoro::Task<ResponseStatusModel> registerAccount(QString email, QString password);
  QCoro::Task<ResponseStatusModel> sendEmailValidation();
  QCoro::Task<ResponseStatusModel> sendPasswordResetEmail(QString email);
  QCoro::Task<ResponseWith<bool>> verifyEmail(QString email);
  // noBrowser learns the consent page's address when no browser could show it.
  QCoro::Task<ResponseWith<bool>> loginWithGoogle(std::function<void(const QUrl&)> noBrowser = {});
  QCoro::Task<ResponseWith<bool>> loginWithApple(QString token, QString idToken, QString email);

 private:
  QCoro::Task<ResponseWith<QStringList>> signInMethods(QString email);
  // Signs in with the provider's credential unless that could remove the address's password sign-in.
  QCoro::Task<ResponseWith<bool>> signInWithProvider(QString provider, QString email, QString idToken,
                                                     QString accessToken);

  quorvel::cloud::IdentityClient& identity_;
  quorvel::cloud::GoogleDesktopSignIn& google_;
  SignOut signOut_;
};
