#pragma once

#include <QSqlDatabase>
#include <QString>
#include <QStringList>

#include <optional>

namespace quorvel::local_cloud {

struct Account {
  QString localId;
  QString email;         // stored normalised (cloud_terms::email_address::normalized), found by its key
  QString passwordHash;  // empty for provider-only accounts
  bool emailVerified = false;
  bool disabled = false;
  QString displayName;
  QStringList providers;  // "password", "google.com", "apple.com"
  // "<provider>:<subject>" of each provider account that opens this account: the one that made it, or one
  // linked while the account was signed in.
  QStringList federatedIds;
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
  QString subject;  // of the stand-in provider account the page proved
};

// A stand-in provider's own account of an e-mail: its subject (the "sub" of its tokens) and password.
struct ProviderAccount {
  QString subject;
  QString passwordHash;
};

// The subject older installations gave a stand-in provider's tokens: derived from the e-mail.
QString legacyProviderSubject(const QString& providerId, const QString& email);

// Moves the rows of `table` (keyed by a column "email") to the e-mail key; true when nothing failed.
bool rekeyByEmail(QSqlDatabase& db, const char* table);

// Identity accounts, refresh tokens, out-of-band codes and the stand-in provider's authorisation codes.
class AccountStore {
 public:
  explicit AccountStore(QSqlDatabase db) : db_(std::move(db)) {}
  bool createSchema();

  std::optional<Account> byId(const QString& localId) const;
  // The oldest account of the address's key (older installations may have made several).
  std::optional<Account> byEmail(const QString& email) const;
  // Every account of the address's key, the one stored in exactly this spelling first, then by age.
  QList<Account> allByEmail(const QString& email) const;
  std::optional<Account> byFederatedId(const QString& providerId, const QString& subject) const;
  bool put(const Account& account);
  bool remove(const QString& localId);

  bool addRefreshToken(const QString& token, const QString& localId, qint64 nowMs);
  std::optional<QString> refreshTokenOwner(const QString& token) const;
  bool revokeRefreshTokens(const QString& localId);

  bool addOobCode(const OobCode& code);
  std::optional<OobCode> takeOobCode(const QString& code);  // single use
  QList<OobCode> oobCodes() const;

  // The stand-in Google provider's own account of an e-mail, if one was made.
  std::optional<ProviderAccount> providerAccount(const QString& email) const;
  bool setProviderAccount(const QString& email, const ProviderAccount& account);

  bool addOAuthCode(const OAuthCode& code);
  std::optional<OAuthCode> takeOAuthCode(const QString& code);  // single use

 private:
  QSqlDatabase db_;
};

}  // namespace quorvel::local_cloud
