#include "cloud/repositories/auth_repository.h"

#include "cloud/google_desktop_sign_in.h"
#include "cloud/identity_client.h"
#include "quorvel_async/timeout.h"
#include "zorp_exception/zorp_exception.h"

#include <QCryptographicHash>

using quorvel::cloud::GoogleAccount;

QString PasswordAddressBook::digest(const QString& email) {
  const QString form = email.trimmed().normalized(QString::NormalizationForm_C).toCaseFolded();
  return QString::fromLatin1(QCryptographicHash::hash(form.toUtf8(), QCryptographicHash::Sha256).toHex());
}

void PasswordAddressBook::add(const QString& email) {
  std::set<QString> all = digests();
  if (all.insert(digest(email)).second) store(all);
}

AuthRepository::AuthRepository(quorvel::cloud::IdentityClient& identity,
                               quorvel::cloud::GoogleDesktopSignIn& google, SignOut signOut,
                               std::unique_ptr<PasswordAddressBook> passwordAddresses)
    : identity_(identity),
      google_(google),
      signOut_(std::move(signOut)),
      passwordAddresses_(passwordAddresses ? std::move(passwordAddresses)
                                           : std::make_unique<MemoryPasswordAddressBook>()) {}

// The e-mail's sign-in methods are not looked up first: with e-mail enumeration protection the service
// answers an empty list for every address. The sign-in's own error (wrong-password for a wrong password or
// an unknown address under protection) is what the user sees; an unknown address without protection reads
// as a wrong password too, so the two cannot be told apart.
QCoro::Task<ResponseStatusModel> AuthRepository::signInUsingEmailPassword(QString email, QString password) {
  try {
    co_await identity_.signInWithPassword(email, password);
    passwordAddresses_->add(email);
  } catch (const zorp::FirebaseAuthException& e) {
    // A malformed address has no account either: one answer whichever service judged it.
    if (e.code() == "user-not-found" || e.code() == "invalid-email") {
      co_return ZorpException::handle(zorp::FirebaseAuthException("wrong-password", e.what()));
    }
    co_return ZorpException::handle(std::current_exception());
  } catch (...) {
    co_return ZorpException::handle(std::current_exception());
  }
  co_return ResponseStatusModel{};
}

QCoro::Task<ResponseStatusModel> AuthRepository::registerAccount(QString email, QString password) {
  try {
    co_await identity_.signUp(email, password);
    passwordAddresses_->add(email);
  } catch (...) {
    co_return ZorpException::handle(std::current_exception());
  }
  co_return ResponseStatusModel{};
}

QCoro::Task<ResponseStatusModel> AuthRepository::sendEmailValidation() {
  try {
    co_await identity_.sendEmailVerification();
  } catch (...) {
    co_return ZorpException::handle(std::current_exception());
  }
  co_return ResponseStatusModel{};
}

QCoro::Task<ResponseStatusModel> AuthRepository::sendPasswordResetEmail(QString email) {
  try {
    co_await identity_.sendPasswordResetEmail(email);
  } catch (const zorp::FirebaseAuthException& e) {
    // The screen must not tell whether an account exists for the address (a malformed one has none).
    if (e.code() == "user-not-found" || e.code() == "invalid-email") co_return ResponseStatusModel{};
    co_return ZorpException::handle(std::current_exception());
  } catch (...) {
    co_return ZorpException::handle(std::current_exception());
  }
  co_return ResponseStatusModel{};
}

namespace {

// The hosted service answers a provider sign-in on the address of an unverified password account by
// removing the password, and the look-up cannot tell a verified account from an unverified one. So the
// provider sign-in is refused while the address has a password sign-in and not this provider: the user
// signs in with the password, and nothing is lost.
bool wouldDropPassword(const QStringList& methods, const QString& provider) {
  return methods.contains(QStringLiteral("password")) && !methods.contains(provider);
}

}  // namespace

QCoro::Task<ResponseWith<QStringList>> AuthRepository::signInMethods(QString email) {
  try {
    QStringList methods = co_await identity_.fetchSignInMethods(email);
    co_return ResponseWith<QStringList>{ResponseStatusModel{}, std::move(methods)};
  } catch (...) {
    co_return ResponseWith<QStringList>{ZorpException::handle(std::current_exception()), {}};
  }
}

QCoro::Task<ResponseWith<bool>> AuthRepository::signInWithProvider(QString provider, QString email,
                                                                   QString idToken, QString accessToken) {
  quorvel::cloud::IdentityClient::SignInMethods found;
  try {
    found = co_await identity_.lookUpSignInMethods(email);
  } catch (...) {
    co_return ResponseWith<bool>{ZorpException::handle(std::current_exception()), false};
  }
  const QStringList& methods = found.methods;
  const bool exists = !methods.isEmpty();
  // Under enumeration protection the list is empty for every address: what this installation has seen of
  // the address's password sign-in stands in for it.
  const bool knownPassword = found.hidden && passwordAddresses_->contains(email);
  if (wouldDropPassword(methods, provider) || knownPassword) {
    co_return ResponseWith<bool>{
        ZorpException::handle(zorp::FirebaseAuthException("account-exists-with-different-credential",
                                                          "The address has a password sign-in")),
        false};
  }
  try {
    // The service's own answer decides: under enumeration protection the method list is always empty.
    const bool isNew = co_await identity_.signInWithIdp(provider, idToken, accessToken);
    co_return ResponseWith<bool>{ResponseStatusModel{}, isNew && !exists};
  } catch (...) {
    co_return ResponseWith<bool>{ZorpException::handle(std::current_exception()), !exists};
  }
}

QCoro::Task<ResponseWith<bool>> AuthRepository::verifyEmail(QString email) {
  const auto [status, methods] = co_await signInMethods(email);
  co_return ResponseWith<bool>{status, !methods.isEmpty()};
}

QCoro::Task<ResponseWith<bool>> AuthRepository::loginWithGoogle(std::function<void(const QUrl&)> noBrowser) {
  co_await signOut_();
  std::optional<GoogleAccount> account;
  try {
    auto signingIn = google_.signIn(std::move(noBrowser));
    auto chosen = co_await quorvel::withTimeout(std::move(signingIn), kGoogleSignInLimitMs);
    if (!chosen) {
      google_.cancel();  // the loopback port must not stay open for the rest of the run
      throw zorp::TimeoutException("The Google sign-in was not completed in time");
    }
    account = std::move(*chosen);
  } catch (...) {
    co_return ResponseWith<bool>{ZorpException::handle(std::current_exception()), false};
  }
  if (!account) {
    // Declined on the consent page: a failure without a text of its own.
    co_return ResponseWith<bool>{ResponseStatusModel::failed(ZorpExceptionCodesEnum::exceptionDefault),
                                 false};
  }
  co_return co_await signInWithProvider(QStringLiteral("google.com"), account->email, account->idToken,
                                        account->accessToken);
}

QCoro::Task<ResponseWith<bool>> AuthRepository::loginWithApple(QString token, QString idToken,
                                                               QString email) {
  co_await signOut_();
  // The page's identity token is the credential's access token, its OAuth ID token the ID token.
  co_return co_await signInWithProvider(QStringLiteral("apple.com"), email, idToken, token);
}
