#pragma once

#include "cloud/cloud_http.h"
#include "cloud/cloud_settings.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <qcoro/qcorotask.h>

#include <coroutine>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace quorvel {
class Scheduler;
}

namespace quorvel::cloud {

// What the identity service says about the signed-in account.
struct CloudUser {
  QString uid;
  QString email;
  QString displayName;
  bool emailVerified = false;
  QStringList providers;   // "password", "google.com", "apple.com"
  QString signInProvider;  // the provider of the current sign-in

  bool operator==(const CloudUser&) const = default;
};

// The tokens of one sign-in; kept in the secret store, never in the settings file.
struct SessionTokens {
  QString uid;
  QString idToken;
  QString refreshToken;
  qint64 expiresAtMs = 0;

  bool operator==(const SessionTokens&) const = default;
};

class SessionStore {
 public:
  virtual ~SessionStore() = default;
  virtual std::optional<SessionTokens> load() = 0;
  virtual void save(const SessionTokens& tokens) = 0;
  virtual void clear() = 0;
};

// Keeps the tokens for the life of the process only (tests, embedded mode without a keyring).
class MemorySessionStore final : public SessionStore {
 public:
  std::optional<SessionTokens> load() override { return tokens_; }
  void save(const SessionTokens& tokens) override { tokens_ = tokens; }
  void clear() override { tokens_.reset(); }

 private:
  std::optional<SessionTokens> tokens_;
};

// Client of the identity service's REST API and the holder of the current sign-in. Failures are thrown as
// zorp::FirebaseAuthException (see cloud_errors.h); the sign-in state is published on authStateChanged,
// always in a later turn of the event loop.
class IdentityClient : public QObject {
  Q_OBJECT
 public:
  // A token is renewed this long before it expires.
  static constexpr qint64 kRefreshMarginMs = 5 * 60 * 1000;

  IdentityClient(CloudSettings settings, SessionStore& store, Scheduler& scheduler, CloudHttp& http,
                 QObject* parent = nullptr);

  const CloudSettings& settings() const { return settings_; }
  void setSettings(CloudSettings settings) { settings_ = std::move(settings); }

  // Takes the stored sign-in, without asking the service (it may be unreachable at start).
  void restore();
  const std::optional<CloudUser>& currentUser() const { return user_; }
  std::optional<SessionTokens> tokens() const { return tokens_; }

  QCoro::Task<void> signUp(QString email, QString password);
  QCoro::Task<void> signInWithPassword(QString email, QString password);
  // Signs in with a provider's credential; returns whether the service made a new account for it. A
  // credential the service wants confirmed first (an unverified provider address of an existing account)
  // fails with "account-exists-with-different-credential".
  QCoro::Task<bool> signInWithIdp(QString providerId, QString idToken, QString accessToken,
                                  QString nonce = {});
  // The sign-in methods of an e-mail (empty under e-mail enumeration protection).
  QCoro::Task<QStringList> fetchSignInMethods(QString email);
  struct SignInMethods {
    QStringList methods;
    bool hidden = false;  // the service keeps them to itself (e-mail enumeration protection)
  };
  QCoro::Task<SignInMethods> lookUpSignInMethods(QString email);
  QCoro::Task<void> sendEmailVerification();
  QCoro::Task<void> sendPasswordResetEmail(QString email);
  // Reads the account again (e-mail verified flag, providers, name) and publishes nothing.
  QCoro::Task<CloudUser> reload();
  // Checks the signed-in user's password again by a sign-in with it and takes the new tokens; fails, signing
  // nobody in, when that user signed out (or another signed in) before the answer came.
  QCoro::Task<void> reauthenticate(QString password);
  // Changes the password; the service ends the other sessions and gives this one new tokens.
  QCoro::Task<void> updatePassword(QString password);
  QCoro::Task<void> updateDisplayName(QString name);
  // A valid ID token, renewed first when it expires within the margin (or when forced). One renewal at a
  // time: a call that comes while one is under way takes its outcome. Only the service's refusal of the
  // refresh token (isSignInRefusal) ends the sign-in; any other failure keeps it for a later try.
  QCoro::Task<QString> idToken(bool forceRefresh = false);
  void signOut();

 signals:
  void authStateChanged();

 private:
  QUrl accountsUrl(const QString& op) const;
  // One call whose reply is read on a reader: what the client keeps of it, or the failure it gives.
  QCoro::Task<nlohmann::ordered_json> exchange(QUrl url, QByteArray body,
                                               QList<QPair<QByteArray, QByteArray>> headers);
  QCoro::Task<nlohmann::ordered_json> post(QString op, nlohmann::ordered_json body);
  // A call that carries the ID token: when the service calls the token expired (the password was changed
  // elsewhere, the session revoked), the token is renewed once and the call made again.
  QCoro::Task<nlohmann::ordered_json> postWithToken(
      QString op, std::function<nlohmann::ordered_json(const QString&)> body);
  void takeSession(const nlohmann::ordered_json& reply, const QString& provider);
  // True while the sign-in that `session` was read from is still the current one.
  bool sessionStands(std::uint64_t session) const { return session == session_ && user_.has_value(); }
  void publish();
  QCoro::Task<QString> renew();

  // The renewal under way, shared by every call that asks for a token meanwhile.
  struct Renewal {
    bool done = false;
    QString token;
    std::exception_ptr error;
    std::vector<std::coroutine_handle<>> waiters;
  };
  std::shared_ptr<Renewal> renewal_;

  CloudSettings settings_;
  SessionStore& store_;
  Scheduler& scheduler_;
  CloudHttp& http_;
  std::optional<CloudUser> user_;
  std::optional<SessionTokens> tokens_;
  // Moves on at every sign-out and every sign-in of another account: an answer that finds it moved was
  // asked for by a session that has ended.
  std::uint64_t session_ = 0;
};

// The longest text the clients keep of a reply's member: far past any token, address or name a service
// gives. A longer one is taken as absent.
inline constexpr std::size_t kKeptReplyTextBytes = 256 * 1024;

// The claims of a JWT's payload, without checking its signature (our own tokens, read for exp and provider).
nlohmann::ordered_json jwtClaims(const QString& token);

// When a token runs out, in ms since the epoch: its "exp" claim, else the reply's lifetime in seconds from
// now. Times past any sensible one are held at a far one, times before the epoch at the epoch.
qint64 tokenExpiryMs(const nlohmann::ordered_json& claims, const QString& lifetimeSeconds, qint64 nowMs);

}  // namespace quorvel::cloud
