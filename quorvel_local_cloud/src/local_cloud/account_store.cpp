#include "local_cloud/account_store.h"

#include "local_cloud/email_address.h"

#include <QCryptographicHash>
#include <QSqlQuery>
#include <QVariant>

namespace quorvel::local_cloud {

namespace {

constexpr auto kAccountColumns =
    "local_id, email, password_hash, email_verified, disabled, display_name, providers, created_at, "
    "last_login_at, failed_sign_ins, locked_until";

Account accountFromRow(const QSqlQuery& q) {
  Account a;
  a.localId = q.value(0).toString();
  a.email = q.value(1).toString();
  a.passwordHash = q.value(2).toString();
  a.emailVerified = q.value(3).toBool();
  a.disabled = q.value(4).toBool();
  a.displayName = q.value(5).toString();
  a.providers = q.value(6).toString().split(QLatin1Char(','), Qt::SkipEmptyParts);
  a.createdAtMs = q.value(7).toLongLong();
  a.lastLoginAtMs = q.value(8).toLongLong();
  a.failedSignIns = q.value(9).toInt();
  a.lockedUntilMs = q.value(10).toLongLong();
  return a;
}

// Only a digest of a refresh token is kept: the database file alone opens no session.
QString tokenDigest(const QString& token) {
  return QString::fromLatin1(QCryptographicHash::hash(token.toUtf8(), QCryptographicHash::Sha256).toHex());
}

std::optional<Account> oneAccount(QSqlQuery& q) {
  if (!q.exec() || !q.next()) return std::nullopt;
  return accountFromRow(q);
}

bool hasColumn(const QSqlDatabase& db, const char* table, const char* column) {
  QSqlQuery q(db);
  if (!q.exec(QStringLiteral("PRAGMA table_info(%1)").arg(QLatin1String(table)))) return false;
  while (q.next()) {
    if (q.value(1).toString() == QLatin1String(column)) return true;
  }
  return false;
}

// Accounts of older installations are found by the key as well; two accounts that an older installation
// made for two spellings of one address both stay, and the address opens the older one.
bool addEmailKeys(QSqlDatabase& db) {
  QSqlQuery q(db);
  if (!hasColumn(db, "accounts", "email_key") &&
      !q.exec(QStringLiteral("ALTER TABLE accounts ADD COLUMN email_key TEXT"))) {
    return false;
  }
  if (!q.exec(QStringLiteral("SELECT local_id, email FROM accounts WHERE email_key IS NULL"))) return false;
  QList<QPair<QString, QString>> missing;
  while (q.next()) missing.push_back({q.value(0).toString(), q.value(1).toString()});
  for (const auto& [localId, email] : missing) {
    QSqlQuery u(db);
    u.prepare(QStringLiteral("UPDATE accounts SET email_key = ? WHERE local_id = ?"));
    u.addBindValue(email_address::key(email));
    u.addBindValue(localId);
    if (!u.exec()) return false;
  }
  return q.exec(QStringLiteral("CREATE INDEX IF NOT EXISTS accounts_by_email_key ON accounts (email_key, created_at)"));
}

}  // namespace

// Rows keyed by an e-mail as an older installation spelled it move to the key (the first of a clash stays).
bool rekeyByEmail(QSqlDatabase& db, const char* table) {
  QSqlQuery q(db);
  if (!q.exec(QStringLiteral("SELECT email FROM %1").arg(QLatin1String(table)))) return false;
  QStringList stale;
  while (q.next()) {
    const QString email = q.value(0).toString();
    if (email_address::key(email) != email) stale.push_back(email);
  }
  for (const QString& email : stale) {
    QSqlQuery m(db);
    m.prepare(QStringLiteral("UPDATE OR IGNORE %1 SET email = ? WHERE email = ?").arg(QLatin1String(table)));
    m.addBindValue(email_address::key(email));
    m.addBindValue(email);
    if (!m.exec()) return false;
  }
  return true;
}

namespace {

}  // namespace

bool AccountStore::createSchema() {
  QSqlQuery q(db_);
  return q.exec(QStringLiteral(
             "CREATE TABLE IF NOT EXISTS accounts (local_id TEXT PRIMARY KEY, email TEXT UNIQUE, "
             "password_hash TEXT, email_verified INTEGER, disabled INTEGER, display_name TEXT, providers TEXT, "
             "created_at INTEGER, last_login_at INTEGER, failed_sign_ins INTEGER, locked_until INTEGER)")) &&
         // Older installations kept the tokens themselves; those sessions end once.
         q.exec(QStringLiteral("DROP TABLE IF EXISTS refresh_tokens")) &&
         q.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS refresh_token_digests (digest TEXT PRIMARY KEY, "
                               "local_id TEXT NOT NULL, created_at INTEGER)")) &&
         q.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS oob_codes (code TEXT PRIMARY KEY, request_type TEXT, "
                               "email TEXT, local_id TEXT, created_at INTEGER)")) &&
         q.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS outbox (seq INTEGER PRIMARY KEY AUTOINCREMENT, "
                               "code TEXT, request_type TEXT, email TEXT, created_at INTEGER)")) &&
         q.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS provider_passwords (email TEXT PRIMARY KEY, "
                               "password_hash TEXT NOT NULL)")) &&
         q.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS oauth_codes (code TEXT PRIMARY KEY, email TEXT, "
                               "client_id TEXT, redirect_uri TEXT, challenge TEXT, nonce TEXT, created_at INTEGER)")) &&
         addEmailKeys(db_) && rekeyByEmail(db_, "provider_passwords");
}

std::optional<Account> AccountStore::byId(const QString& localId) const {
  QSqlQuery q(db_);
  q.prepare(QStringLiteral("SELECT %1 FROM accounts WHERE local_id = ?").arg(QLatin1String(kAccountColumns)));
  q.addBindValue(localId);
  return oneAccount(q);
}

std::optional<Account> AccountStore::byEmail(const QString& email) const {
  QSqlQuery q(db_);
  q.prepare(QStringLiteral("SELECT %1 FROM accounts WHERE email_key = ? ORDER BY created_at, local_id LIMIT 1")
                .arg(QLatin1String(kAccountColumns)));
  q.addBindValue(email_address::key(email));
  return oneAccount(q);
}

bool AccountStore::put(const Account& a) {
  QSqlQuery q(db_);
  q.prepare(QStringLiteral("INSERT OR REPLACE INTO accounts (%1, email_key) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)")
                .arg(QLatin1String(kAccountColumns)));
  q.addBindValue(a.localId);
  // As given: new accounts come normalised, and an older account keeps its spelling, so that writing it
  // back never collides with (and replaces) another account an older installation made for the address.
  q.addBindValue(a.email);
  q.addBindValue(a.passwordHash);
  q.addBindValue(a.emailVerified ? 1 : 0);
  q.addBindValue(a.disabled ? 1 : 0);
  q.addBindValue(a.displayName);
  q.addBindValue(a.providers.join(QLatin1Char(',')));
  q.addBindValue(a.createdAtMs);
  q.addBindValue(a.lastLoginAtMs);
  q.addBindValue(a.failedSignIns);
  q.addBindValue(a.lockedUntilMs);
  q.addBindValue(email_address::key(a.email));
  return q.exec();
}

bool AccountStore::remove(const QString& localId) {
  QSqlQuery q(db_);
  q.prepare(QStringLiteral("DELETE FROM accounts WHERE local_id = ?"));
  q.addBindValue(localId);
  return q.exec() && revokeRefreshTokens(localId);
}

bool AccountStore::addRefreshToken(const QString& token, const QString& localId, qint64 nowMs) {
  QSqlQuery q(db_);
  q.prepare(QStringLiteral("INSERT INTO refresh_token_digests (digest, local_id, created_at) VALUES (?, ?, ?)"));
  q.addBindValue(tokenDigest(token));
  q.addBindValue(localId);
  q.addBindValue(nowMs);
  return q.exec();
}

std::optional<QString> AccountStore::refreshTokenOwner(const QString& token) const {
  QSqlQuery q(db_);
  q.prepare(QStringLiteral("SELECT local_id FROM refresh_token_digests WHERE digest = ?"));
  q.addBindValue(tokenDigest(token));
  if (!q.exec() || !q.next()) return std::nullopt;
  return q.value(0).toString();
}

bool AccountStore::revokeRefreshTokens(const QString& localId) {
  QSqlQuery q(db_);
  q.prepare(QStringLiteral("DELETE FROM refresh_token_digests WHERE local_id = ?"));
  q.addBindValue(localId);
  return q.exec();
}

bool AccountStore::addOobCode(const OobCode& c) {
  // The code and its outbox entry land together or not at all.
  if (!db_.transaction()) return false;
  QSqlQuery q(db_);
  q.prepare(QStringLiteral(
      "INSERT INTO oob_codes (code, request_type, email, local_id, created_at) VALUES (?, ?, ?, ?, ?)"));
  q.addBindValue(c.code);
  q.addBindValue(c.requestType);
  q.addBindValue(c.email);
  q.addBindValue(c.localId);
  q.addBindValue(c.createdAtMs);
  QSqlQuery o(db_);
  o.prepare(QStringLiteral("INSERT INTO outbox (code, request_type, email, created_at) VALUES (?, ?, ?, ?)"));
  o.addBindValue(c.code);
  o.addBindValue(c.requestType);
  o.addBindValue(c.email);
  o.addBindValue(c.createdAtMs);
  if (q.exec() && o.exec() && db_.commit()) return true;
  db_.rollback();
  return false;
}

std::optional<OobCode> AccountStore::takeOobCode(const QString& code) {
  QSqlQuery q(db_);
  q.prepare(QStringLiteral("SELECT code, request_type, email, local_id, created_at FROM oob_codes WHERE code = ?"));
  q.addBindValue(code);
  if (!q.exec() || !q.next()) return std::nullopt;
  OobCode c{q.value(0).toString(), q.value(1).toString(), q.value(2).toString(), q.value(3).toString(),
            q.value(4).toLongLong()};
  QSqlQuery d(db_);
  d.prepare(QStringLiteral("DELETE FROM oob_codes WHERE code = ?"));
  d.addBindValue(code);
  if (!d.exec()) return std::nullopt;
  return c;
}

QList<OobCode> AccountStore::oobCodes() const {
  QSqlQuery q(db_);
  QList<OobCode> out;
  if (!q.exec(QStringLiteral("SELECT code, request_type, email, created_at FROM outbox ORDER BY seq"))) return out;
  while (q.next()) {
    out.push_back({q.value(0).toString(), q.value(1).toString(), q.value(2).toString(), {}, q.value(3).toLongLong()});
  }
  return out;
}

QString AccountStore::providerPasswordHash(const QString& email) const {
  QSqlQuery q(db_);
  q.prepare(QStringLiteral("SELECT password_hash FROM provider_passwords WHERE email = ?"));
  q.addBindValue(email_address::key(email));
  if (!q.exec() || !q.next()) return {};
  return q.value(0).toString();
}

bool AccountStore::setProviderPasswordHash(const QString& email, const QString& hash) {
  QSqlQuery q(db_);
  q.prepare(QStringLiteral("INSERT OR REPLACE INTO provider_passwords (email, password_hash) VALUES (?, ?)"));
  q.addBindValue(email_address::key(email));
  q.addBindValue(hash);
  return q.exec();
}

bool AccountStore::addOAuthCode(const OAuthCode& c) {
  QSqlQuery q(db_);
  q.prepare(QStringLiteral("INSERT INTO oauth_codes (code, email, client_id, redirect_uri, challenge, nonce, "
                           "created_at) VALUES (?, ?, ?, ?, ?, ?, ?)"));
  q.addBindValue(c.code);
  q.addBindValue(c.email);
  q.addBindValue(c.clientId);
  q.addBindValue(c.redirectUri);
  q.addBindValue(c.codeChallenge);
  q.addBindValue(c.nonce);
  q.addBindValue(c.createdAtMs);
  return q.exec();
}

std::optional<OAuthCode> AccountStore::takeOAuthCode(const QString& code) {
  QSqlQuery q(db_);
  q.prepare(QStringLiteral("SELECT code, email, client_id, redirect_uri, challenge, nonce, created_at "
                           "FROM oauth_codes WHERE code = ?"));
  q.addBindValue(code);
  if (!q.exec() || !q.next()) return std::nullopt;
  OAuthCode c{q.value(0).toString(), q.value(1).toString(), q.value(2).toString(), q.value(3).toString(),
              q.value(4).toString(), q.value(5).toString(), q.value(6).toLongLong()};
  QSqlQuery d(db_);
  d.prepare(QStringLiteral("DELETE FROM oauth_codes WHERE code = ?"));
  d.addBindValue(code);
  if (!d.exec()) return std::nullopt;
  return c;
}

}  // namespace quorvel::local_cloud
