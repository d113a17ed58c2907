#include "local_cloud/account_store.h"

#include "cloud_terms/email_address.h"

#include <QCryptographicHash>
#include <QMap>
#include <QPair>
#include <QSet>
#include <QSqlQuery>
#include <QVariant>

#include <algorithm>

namespace quorvel::local_cloud {

namespace {

// The order is a contract: accountFromRow reads these twelve columns by position and put binds its
// values in the same sequence. A new column goes at the end here and needs a new index there, one
// more placeholder and one more bound value.
constexpr auto kAccountColumns =
    "local_id, email, password_hash, email_verified, disabled, display_name, providers, created_at, "
    "last_login_at, failed_sign_ins, locked_until, federated_ids";

// Expects a query already standing on a row that was selected with kAccountColumns. A NULL column
// turns into an empty string, zero or false, so rows from before a column was added still load.
Account accountFromRow(const QSqlQuery& q) {
  Account a;
  a.localId = q.value(0).toString();
  a.email = q.value(1).toString();
  a.passwordHash = q.value(2).toString();
  a.emailVerified = q.value(3).toBool();
  a.disabled = q.value(4).toBool();
  a.displayName = q.value(5).toString();
  // The list is stored as one comma-joined text. Skipping empty parts matters for an account
  // without entries: splitting an empty text would otherwise give a list holding one empty string.
  a.providers = q.value(6).toString().split(QLatin1Char(','), Qt::SkipEmptyParts);
  a.createdAtMs = q.value(7).toLongLong();
  a.lastLoginAtMs = q.value(8).toLongLong();
  a.failedSignIns = q.value(9).toInt();
  a.lockedUntilMs = q.value(10).toLongLong();
  a.federatedIds = q.value(11).toString().split(QLatin1Char(','), Qt::SkipEmptyParts);
  return a;
}

// Only a digest of a refresh token is kept: the database file alone opens no session.
QString tokenDigest(const QString& token) {
  // The same token gives the same 64 hex digits each time, which is what lets refreshTokenOwner
  // find a row by plain equality on the digest.
  return QString::fromLatin1(QCryptographicHash::hash(token.toUtf8(), QCryptographicHash::Sha256).toHex());
}

// Runs a query that is already prepared and bound, and takes its first row only, so the caller's
// ORDER BY decides which account wins when several match.
std::optional<Account> oneAccount(QSqlQuery& q) {
  if (!q.exec() || !q.next()) return std::nullopt;
  return accountFromRow(q);
}

// Table and column names cannot be bound as parameters, so the table name is pasted into the
// statement; callers pass literals. A missing table yields no rows and therefore false, as does a
// failed query.
bool hasColumn(const QSqlDatabase& db, const char* table, const char* column) {
  QSqlQuery q(db);
  if (!q.exec(QStringLiteral("PRAGMA table_info(%1)").arg(QLatin1String(table)))) return false;
  while (q.next()) {
    // Field 1 of a table_info row is the column's name; field 0 is its position.
    if (q.value(1).toString() == QLatin1String(column)) return true;
  }
  return false;
}

// Accounts of older installations are found by the key as well, and every account by the key as this
// version folds it (an older one folded differently); two accounts that an older installation made for two
// spellings of one address both stay, and the address opens the older one.
bool addEmailKeys(QSqlDatabase& db) {
  QSqlQuery q(db);
  if (!hasColumn(db, "accounts", "email_key") &&
      !q.exec(QStringLiteral("ALTER TABLE accounts ADD COLUMN email_key TEXT"))) {
    return false;
  }
  if (!q.exec(QStringLiteral("SELECT local_id, email, email_key FROM accounts"))) return false;
  // Rows are collected first and updated after the loop, because changing a table while a SELECT
  // still steps through it leaves open which rows SQLite will go on to return.
  QList<QPair<QString, QString>> missing;
  while (q.next()) {
    const QString email = q.value(1).toString();
    // toString() makes an empty string of NULL, so the separate NULL test is what tells a key
    // never written from one that is empty. Rows whose key is already current are left alone,
    // which makes a repeated run cheap.
    if (q.value(2).isNull() || q.value(2).toString() != cloud_terms::email_address::key(email))
      missing.push_back({q.value(0).toString(), email});
  }
  for (const auto& [localId, email] : missing) {
    QSqlQuery u(db);
    u.prepare(QStringLiteral("UPDATE accounts SET email_key = ? WHERE local_id = ?"));
    u.addBindValue(cloud_terms::email_address::key(email));
    u.addBindValue(localId);
    if (!u.exec()) return false;
  }
  // Has to follow the ALTER above, since the index names the new column. Its two columns serve
  // byEmail, which filters by the key and takes the earliest created_at.
  return q.exec(
      QStringLiteral("CREATE INDEX IF NOT EXISTS accounts_by_email_key ON accounts (email_key, created_at)"));
}

// SQLite reports an error when a column is added twice, so the check comes first and a repeated
// run succeeds without a change. Existing rows get NULL in the new column.
bool addColumn(QSqlDatabase& db, const char* table, const char* column) {
  if (hasColumn(db, table, column)) return true;
  return QSqlQuery(db).exec(
      QStringLiteral("ALTER TABLE %1 ADD COLUMN %2 TEXT").arg(QLatin1String(table), QLatin1String(column)));
}

// Accounts that a stand-in provider made before provider accounts had subjects of their own keep opening
// with the subject those tokens carried. Such an account's providers list begins with the one that made it;
// a provider further on in it may have been added by anybody who typed the e-mail into that provider's
// page (an older version linked it so), so it is not linked and leaves the list: the owner links it again
// while signed in. A provider password kept for an e-mail whose account that provider did not make is
// dropped: it opens nothing, and the next first use chooses anew.
bool addFederatedIds(QSqlDatabase& db, const char* passwordTable, const char* providerId) {
  // Both columns must exist before the statements below name them. In a table that just gained it,
  // subject is NULL in each row, and that NULL marks the rows still to be settled further down.
  if (!addColumn(db, "accounts", "federated_ids") || !addColumn(db, passwordTable, "subject")) return false;
  QSqlQuery q(db);
  if (!q.exec(QStringLiteral("SELECT local_id, email, providers, federated_ids FROM accounts"))) return false;
  struct Row {
    QString localId;
    QStringList providers, federated;
  };
  QList<Row> rows;
  const QString provider = QLatin1String(providerId);
  while (q.next()) {
    QStringList providers = q.value(2).toString().split(QLatin1Char(','), Qt::SkipEmptyParts);
    QStringList federated = q.value(3).toString().split(QLatin1Char(','), Qt::SkipEmptyParts);
    // The colon belongs to the prefix, so that only an entry of exactly this provider counts and
    // not one whose name merely begins the same way.
    const bool linked = std::any_of(federated.begin(), federated.end(), [&](const QString& f) {
      return f.startsWith(provider + QLatin1Char(':'));
    });
    // This also makes a second run harmless: an account linked by the first run now has its entry,
    // and one that lost the provider no longer lists it.
    if (!providers.contains(provider) || linked) continue;
    // For google.com, an account listing "google.com,password" keeps its list and gains
    // "google.com:" plus 21 hex digits, while one listing "password,google.com" is written back
    // with "password" alone and no new entry.
    if (providers.first() == provider)
      federated.push_back(provider + QLatin1Char(':') +
                          legacyProviderSubject(provider, q.value(1).toString()));
    else
      providers.removeAll(provider);
    rows.push_back({q.value(0).toString(), providers, federated});
  }
  // These updates must be finished before the query on the password table below, which reads
  // federated_ids again to see which accounts are now linked.
  for (const Row& r : rows) {
    QSqlQuery u(db);
    u.prepare(QStringLiteral("UPDATE accounts SET providers = ?, federated_ids = ? WHERE local_id = ?"));
    u.addBindValue(r.providers.join(QLatin1Char(',')));
    u.addBindValue(r.federated.join(QLatin1Char(',')));
    u.addBindValue(r.localId);
    if (!u.exec()) return false;
  }
  // The provider's own rows without a subject: kept (with the subject its tokens had) only where an account
  // of the e-mail was made by that provider (and so is now linked to that subject, see above).
  QSqlQuery pending(db);
  // The join works only when both sides hold current keys, so addEmailKeys and rekeyByEmail run
  // earlier in createSchema. LEFT JOIN also returns password rows without any account; those have
  // to be seen in order to be dropped.
  pending.prepare(QStringLiteral("SELECT p.email, a.email, a.federated_ids FROM %1 p LEFT JOIN accounts a "
                                 "ON a.email_key = p.email WHERE p.subject IS NULL")
                      .arg(QLatin1String(passwordTable)));
  if (!pending.exec()) return false;
  QMap<QString, QString> keep;  // row key -> the e-mail of the account it made
  QSet<QString> seen;
  // One key can come back several times, once for each account that shares it. Hence the decision
  // to drop waits until all rows are read: a single matching account is enough to keep the row.
  while (pending.next()) {
    const QString key = pending.value(0).toString();
    seen.insert(key);
    const QString accountEmail = pending.value(1).toString();
    const QStringList federated = pending.value(2).toString().split(QLatin1Char(','), Qt::SkipEmptyParts);
    // The subject is computed from the account's own spelling of the address and not from the key,
    // because that spelling is what the entry in federated_ids was derived from above. A NULL
    // address means that the join found no account.
    if (!pending.value(1).isNull() &&
        federated.contains(provider + QLatin1Char(':') + legacyProviderSubject(provider, accountEmail)))
      keep.insert(key, accountEmail);
  }
  QStringList drop;
  for (const QString& key : seen) {
    if (!keep.contains(key)) drop.push_back(key);
  }
  for (auto it = keep.cbegin(); it != keep.cend(); ++it) {
    const QString& key = it.key();
    const QString& accountEmail = it.value();
    QSqlQuery u(db);
    u.prepare(QStringLiteral("UPDATE %1 SET subject = ? WHERE email = ?").arg(QLatin1String(passwordTable)));
    u.addBindValue(legacyProviderSubject(provider, accountEmail));
    u.addBindValue(key);
    if (!u.exec()) return false;
  }
  for (const QString& key : drop) {
    QSqlQuery d(db);
    d.prepare(QStringLiteral("DELETE FROM %1 WHERE email = ?").arg(QLatin1String(passwordTable)));
    d.addBindValue(key);
    if (!d.exec()) return false;
  }
  return true;
}

}  // namespace

// Rows keyed by an e-mail as an older installation spelled it move to the key (the first of a clash stays).
bool rekeyByEmail(QSqlDatabase& db, const char* table) {
  // Comparing an address with its own key finds the rows to move. When two spellings share a key,
  // the primary key on email allows just one row under it: OR IGNORE skips the other without an
  // error, and it stays under its old spelling, where lookups by key do not reach it.
  QSqlQuery q(db);
  if (!q.exec(QStringLiteral("SELECT email FROM %1").arg(QLatin1String(table)))) return false;
  QStringList stale;
  while (q.next()) {
    const QString email = q.value(0).toString();
    if (cloud_terms::email_address::key(email) != email) stale.push_back(email);
  }
  for (const QString& email : stale) {
    QSqlQuery m(db);
    m.prepare(QStringLiteral("UPDATE OR IGNORE %1 SET email = ? WHERE email = ?").arg(QLatin1String(table)));
    m.addBindValue(cloud_terms::email_address::key(email));
    m.addBindValue(email);
    if (!m.exec()) return false;
  }
  return true;
}

QString legacyProviderSubject(const QString& providerId, const QString& email) {
  // SHA-256 in hex has 64 digits, of which the first 24 are taken for apple.com and the first 21
  // for another provider. The address is hashed exactly as passed, so another spelling gives
  // another subject.
  const int length = providerId == QLatin1String("apple.com") ? 24 : 21;
  return QString::fromLatin1(
      QCryptographicHash::hash(email.toUtf8(), QCryptographicHash::Sha256).toHex().left(length));
}

// The && chain runs strictly in order and stops at the first failure. E-mail keys come before
// rekeyByEmail and that before addFederatedIds, which joins accounts and provider rows on the key.
// Each step can run again on a finished database. The accounts table is created without email_key
// even in a new database; addEmailKeys adds it.
bool AccountStore::createSchema() {
  QSqlQuery q(db_);
  return q.exec(QStringLiteral(
             "CREATE TABLE IF NOT EXISTS accounts (local_id TEXT PRIMARY KEY, email TEXT UNIQUE, "
             "password_hash TEXT, email_verified INTEGER, disabled INTEGER, display_name TEXT, providers "
             "TEXT, "
             "created_at INTEGER, last_login_at INTEGER, failed_sign_ins INTEGER, locked_until INTEGER, "
             "federated_ids TEXT)")) &&
         // Older installations kept the tokens themselves; those sessions end once.
         q.exec(QStringLiteral("DROP TABLE IF EXISTS refresh_tokens")) &&
         q.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS refresh_token_digests (digest TEXT PRIMARY KEY, "
                               "local_id TEXT NOT NULL, created_at INTEGER)")) &&
         q.exec(
             QStringLiteral("CREATE TABLE IF NOT EXISTS oob_codes (code TEXT PRIMARY KEY, request_type TEXT, "
                            "email TEXT, local_id TEXT, created_at INTEGER)")) &&
         q.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS outbox (seq INTEGER PRIMARY KEY AUTOINCREMENT, "
                               "code TEXT, request_type TEXT, email TEXT, created_at INTEGER)")) &&
         q.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS provider_passwords (email TEXT PRIMARY KEY, "
                               "password_hash TEXT NOT NULL, subject TEXT)")) &&
         q.exec(QStringLiteral(
             "CREATE TABLE IF NOT EXISTS oauth_codes (code TEXT PRIMARY KEY, email TEXT, "
             "client_id TEXT, redirect_uri TEXT, challenge TEXT, nonce TEXT, created_at INTEGER, "
             "subject TEXT)")) &&
         addColumn(db_, "oauth_codes", "subject") && addEmailKeys(db_) &&
         rekeyByEmail(db_, "provider_passwords") &&
         // The stand-in Apple provider's accounts (AppleIdStore) are brought over here as well, before any
         // use.
         q.exec(QStringLiteral(
             "CREATE TABLE IF NOT EXISTS apple_ids (email TEXT PRIMARY KEY, password_hash TEXT NOT "
             "NULL, subject TEXT)")) &&
         rekeyByEmail(db_, "apple_ids") && addFederatedIds(db_, "provider_passwords", "google.com") &&
         addFederatedIds(db_, "apple_ids", "apple.com");
}

std::optional<Account> AccountStore::byId(const QString& localId) const {
  QSqlQuery q(db_);
  q.prepare(QStringLiteral("SELECT %1 FROM accounts WHERE local_id = ?").arg(QLatin1String(kAccountColumns)));
  q.addBindValue(localId);
  return oneAccount(q);
}

// Ordering by local_id after created_at makes the choice repeatable when two accounts carry the
// same creation time.
std::optional<Account> AccountStore::byEmail(const QString& email) const {
  QSqlQuery q(db_);
  q.prepare(
      QStringLiteral("SELECT %1 FROM accounts WHERE email_key = ? ORDER BY created_at, local_id LIMIT 1")
          .arg(QLatin1String(kAccountColumns)));
  q.addBindValue(cloud_terms::email_address::key(email));
  return oneAccount(q);
}

QList<Account> AccountStore::allByEmail(const QString& email) const {
  QSqlQuery q(db_);
  // In SQLite the comparison "email <> ?" is 0 for the row with exactly this spelling and 1 for
  // the others, so ascending order puts the exact match first, even before older accounts.
  q.prepare(
      QStringLiteral("SELECT %1 FROM accounts WHERE email_key = ? ORDER BY email <> ?, created_at, local_id")
          .arg(QLatin1String(kAccountColumns)));
  q.addBindValue(cloud_terms::email_address::key(email));
  q.addBindValue(email.trimmed());
  QList<Account> out;
  if (!q.exec()) return out;
  while (q.next()) out.push_back(accountFromRow(q));
  return out;
}

std::optional<Account> AccountStore::byFederatedId(const QString& providerId, const QString& subject) const {
  // Entries are separated by commas in the column, so a subject containing one could match across
  // two neighbouring entries. An empty subject identifies nobody.
  if (subject.isEmpty() || subject.contains(QLatin1Char(','))) return std::nullopt;
  QSqlQuery q(db_);
  // The commas put around the column let one pattern match an entry at the start, middle or end:
  // "google.com:1,apple.com:2" becomes ",google.com:1,apple.com:2,", and "%,apple.com:2,%" finds
  // it, while a subject of 22 does not match. A NULL column stays NULL and matches nothing.
  q.prepare(QStringLiteral("SELECT %1 FROM accounts WHERE (',' || federated_ids || ',') LIKE ? ESCAPE '\\' "
                           "ORDER BY created_at, local_id")
                .arg(QLatin1String(kAccountColumns)));
  QString pattern = providerId + QLatin1Char(':') + subject;
  // Backslashes are doubled first; done last, the step would also double the ones just added
  // before % and _ and undo their escaping.
  pattern.replace(QLatin1String("\\"), QLatin1String("\\\\"))
      .replace(QLatin1String("%"), QLatin1String("\\%"))
      .replace(QLatin1String("_"), QLatin1String("\\_"));
  q.addBindValue(QStringLiteral("%,") + pattern + QStringLiteral(",%"));
  if (!q.exec()) return std::nullopt;
  // SQLite's LIKE ignores the case of ASCII letters by default, so a hit is only a candidate, and
  // the exact comparison decides. For the same reason the query has no LIMIT: the first hit may
  // differ in case and a later one be right.
  while (q.next()) {
    Account a = accountFromRow(q);
    if (a.federatedIds.contains(providerId + QLatin1Char(':') + subject)) return a;
  }
  return std::nullopt;
}

// Writes the whole row, so a caller changing one field starts from a loaded Account; fields left
// at their defaults overwrite what was stored. List entries must not contain a comma, since they
// are joined with it.
bool AccountStore::put(const Account& a) {
  QSqlQuery q(db_);
  q.prepare(
      QStringLiteral(
          "INSERT OR REPLACE INTO accounts (%1, email_key) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)")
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
  q.addBindValue(a.federatedIds.join(QLatin1Char(',')));
  // The key is derived here on each write, so it follows the address and callers never supply it.
  q.addBindValue(cloud_terms::email_address::key(a.email));
  return q.exec();
}

// Removing an unknown id also returns true, as a DELETE that matches no row is no error. The
// account goes first, and its refresh tokens are revoked only if that succeeded.
bool AccountStore::remove(const QString& localId) {
  QSqlQuery q(db_);
  q.prepare(QStringLiteral("DELETE FROM accounts WHERE local_id = ?"));
  q.addBindValue(localId);
  return q.exec() && revokeRefreshTokens(localId);
}

// The digest is the primary key, so adding the same token again fails and does not hand it to
// another account.
bool AccountStore::addRefreshToken(const QString& token, const QString& localId, qint64 nowMs) {
  QSqlQuery q(db_);
  q.prepare(
      QStringLiteral("INSERT INTO refresh_token_digests (digest, local_id, created_at) VALUES (?, ?, ?)"));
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

// Ends the sessions of one account by deleting its digests, after which refreshTokenOwner finds
// none of those tokens. True as well when there were none.
bool AccountStore::revokeRefreshTokens(const QString& localId) {
  QSqlQuery q(db_);
  q.prepare(QStringLiteral("DELETE FROM refresh_token_digests WHERE local_id = ?"));
  q.addBindValue(localId);
  return q.exec();
}

// Writes two records with different lives: the oob_codes row is deleted by takeOobCode, while the
// outbox row stays for oobCodes to list. SQLite does not nest transactions, so calling this inside
// an open one returns false and writes nothing.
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
  // Evaluation stops at the first failure and falls through to the rollback, so a code whose
  // outbox row could not be written is taken back too.
  if (q.exec() && o.exec() && db_.commit()) return true;
  db_.rollback();
  return false;
}

// Reads the row before deleting it, as its contents are the result. No age is checked here:
// createdAtMs goes back with the code.
std::optional<OobCode> AccountStore::takeOobCode(const QString& code) {
  QSqlQuery q(db_);
  q.prepare(
      QStringLiteral("SELECT code, request_type, email, local_id, created_at FROM oob_codes WHERE code = ?"));
  q.addBindValue(code);
  if (!q.exec() || !q.next()) return std::nullopt;
  OobCode c{q.value(0).toString(), q.value(1).toString(), q.value(2).toString(), q.value(3).toString(),
            q.value(4).toLongLong()};
  QSqlQuery d(db_);
  d.prepare(QStringLiteral("DELETE FROM oob_codes WHERE code = ?"));
  d.addBindValue(code);
  // The code is handed out only once its row could be deleted; on an error the caller gets
  // nothing.
  if (!d.exec()) return std::nullopt;
  return c;
}

// Lists the outbox in the order of issue, including codes already taken. The outbox has no
// local_id column, so localId is empty in these entries.
QList<OobCode> AccountStore::oobCodes() const {
  QSqlQuery q(db_);
  QList<OobCode> out;
  if (!q.exec(QStringLiteral("SELECT code, request_type, email, created_at FROM outbox ORDER BY seq")))
    return out;
  while (q.next()) {
    out.push_back(
        {q.value(0).toString(), q.value(1).toString(), q.value(2).toString(), {}, q.value(3).toLongLong()});
  }
  return out;
}

std::optional<ProviderAccount> AccountStore::providerAccount(const QString& email) const {
  QSqlQuery q(db_);
  q.prepare(QStringLiteral("SELECT subject, password_hash FROM provider_passwords WHERE email = ?"));
  // Rows are stored under the key by setProviderAccount, and older ones are moved there by
  // rekeyByEmail, so any spelling with the same key finds the account.
  q.addBindValue(cloud_terms::email_address::key(email));
  if (!q.exec() || !q.next()) return std::nullopt;
  return ProviderAccount{q.value(0).toString(), q.value(1).toString()};
}

// Replaces the whole row, subject included. To change only the password, pass the existing subject
// along: identity accounts are linked by it, and byFederatedId would not find them under a new
// one.
bool AccountStore::setProviderAccount(const QString& email, const ProviderAccount& account) {
  QSqlQuery q(db_);
  q.prepare(QStringLiteral(
      "INSERT OR REPLACE INTO provider_passwords (email, password_hash, subject) VALUES (?, ?, ?)"));
  q.addBindValue(cloud_terms::email_address::key(email));
  q.addBindValue(account.passwordHash);
  q.addBindValue(account.subject);
  return q.exec();
}

bool AccountStore::addOAuthCode(const OAuthCode& c) {
  QSqlQuery q(db_);
  q.prepare(
      QStringLiteral("INSERT INTO oauth_codes (code, email, client_id, redirect_uri, challenge, nonce, "
                     "created_at, subject) VALUES (?, ?, ?, ?, ?, ?, ?, ?)"));
  q.addBindValue(c.code);
  q.addBindValue(c.email);
  q.addBindValue(c.clientId);
  q.addBindValue(c.redirectUri);
  q.addBindValue(c.codeChallenge);
  q.addBindValue(c.nonce);
  q.addBindValue(c.createdAtMs);
  q.addBindValue(c.subject);
  return q.exec();
}

// Works like takeOobCode: read, delete, then return. Client, redirect address and challenge come
// back as stored; nothing is compared here.
std::optional<OAuthCode> AccountStore::takeOAuthCode(const QString& code) {
  QSqlQuery q(db_);
  q.prepare(
      QStringLiteral("SELECT code, email, client_id, redirect_uri, challenge, nonce, created_at, subject "
                     "FROM oauth_codes WHERE code = ?"));
  q.addBindValue(code);
  if (!q.exec() || !q.next()) return std::nullopt;
  // Values fill OAuthCode by position, so the SELECT list has to keep the struct's member order,
  // with created_at before subject.
  OAuthCode c{q.value(0).toString(), q.value(1).toString(), q.value(2).toString(),   q.value(3).toString(),
              q.value(4).toString(), q.value(5).toString(), q.value(6).toLongLong(), q.value(7).toString()};
  QSqlQuery d(db_);
  d.prepare(QStringLiteral("DELETE FROM oauth_codes WHERE code = ?"));
  d.addBindValue(code);
  if (!d.exec()) return std::nullopt;
  return c;
}

}  // namespace quorvel::local_cloud
