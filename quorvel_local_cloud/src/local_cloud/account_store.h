#pragma once

#include <QSqlDatabase>
#include <QString>
#include <QStringList>

#include <optional>

namespace quorvel::local_cloud {

struct Account {
  QString localId;
  QString email;         // stored normalised (email_address::normalized), found by its key
  QString passwordHash;  // empty for provider-only accounts
  bool emailVerified = false;
  bool disabled = false;
  QString displayName;
  QStringList providers;  // "password", "google.com", "apple.com"
  qint64 createdAtMs = 0;
  qint64 lastLoginAtMs = 0;
  int failedSignIns = 0;
  qint64 lockedUntilMs = 0;
};

struct OobCode {
  QString code;
  QString requestType;  // VERIFY_EMAIL, PASSWORD_RESET
  QString email;
  QString localId;
  qint64 createdAtMs = 0;
};

struct OAuthCode {
  QString code;
  QString email;
  QString clientId;
  QString redirectUri;
  QString codeChallenge;
  QString nonce;
  qint64 createdAtMs = 0;
};

// Moves the rows of `table` (keyed by a column "email") to the e-mail key; true when nothing failed.
bool rekeyByEmail(QSqlDatabase& db, const char* table);

// Identity accounts, refresh tokens, out-of-band codes and the stand-in provider's authorisation codes.
class AccountStore {
 public:
  explicit AccountStore(QSqlDatabase db) : db_(std::move(db)) {}
  bool createSchema();

  std::optional<Account> byId(const QString& localId) const;
  std::optional<Account> byEmail(const QString& email) const;
  bool put(const Account& account);
  bool remove(const QString& localId);

  bool addRefreshToken(const QString& token, const QString& localId, qint64 nowMs);
  std::optional<QString> refreshTokenOwner(const QString& token) const;
  bool revokeRefreshTokens(const QString& localId);

  bool addOobCode(const OobCode& code);
  std::optional<OobCode> takeOobCode(const QString& code);  // single use
  QList<OobCode> oobCodes() const;

  // The stand-in provider's own password of an e-mail (for e-mails without a password account), empty if none.
  QString providerPasswordHash(const QString& email) const;
  bool setProviderPasswordHash(const QString& email, const QString& hash);

  bool addOAuthCode(const OAuthCode& code);
  std::optional<OAuthCode> takeOAuthCode(const QString& code);  // single use

 private:
  QSqlDatabase db_;
};

}  // namespace quorvel::local_cloud
