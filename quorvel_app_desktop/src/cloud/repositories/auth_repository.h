#pragma once

#include "zorp_exception/models/response_status_model.h"

#include <QString>
#include <QStringList>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <set>

namespace quorvel::cloud {
class IdentityClient;
class GoogleDesktopSignIn;
}  // namespace quorvel::cloud

// The addresses that had a password sign-in on this installation, kept only as digests. Under e-mail
// enumeration protection the service tells nobody which addresses have a password, so this is what the
// provider sign-in can still check before it lets the service drop one.
class PasswordAddressBook {
 public:
  virtual ~PasswordAddressBook() = default;
  static constexpr const char* kSettingsKey = "passwordAddressDigests";

  bool contains(const QString& email) const { return digests().count(digest(email)) != 0; }
  void add(const QString& email);
  // One form for every way of writing the address: Unicode NFC, case folded, no outer spaces.
  static QString digest(const QString& email);

 protected:
  virtual std::set<QString> digests() const = 0;
  virtual void store(const std::set<QString>& digests) = 0;
};

class MemoryPasswordAddressBook final : public PasswordAddressBook {
 protected:
  std::set<QString> digests() const override { return digests_; }
  void store(const std::set<QString>& digests) override { digests_ = digests; }

 private:
  std::set<QString> digests_;
};

// Every call of the sign-in module to the identity service and to the desktop Google sign-in, each outcome
// as a status record. Nothing is thrown to the caller.
class AuthRepository {
 public:
  // Waits for a full sign-out of the program (the authentication service's logout).
  using SignOut = std::function<QCoro::Task<void>()>;

  static constexpr qint64 kGoogleSignInLimitMs = 120000;

  AuthRepository(
      quorvel::cloud::IdentityClient& identity, quorvel::cloud::GoogleDesktopSignIn& google, SignOut signOut,
      std::unique_ptr<PasswordAddressBook> passwordAddresses = std::make_unique<MemoryPasswordAddressBook>());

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
  std::unique_ptr<PasswordAddressBook> passwordAddresses_;
};
