#include "local_cloud/apple_id_store.h"

#include "cloud_terms/email_address.h"

#include <QSqlQuery>
#include <QVariant>

namespace quorvel::local_cloud {

// The columns must stay the same as in AccountStore::createSchema: whichever runs first makes the
// table, and the other leaves it as it is.
bool AppleIdStore::createSchema() {
  // The account store makes the table and brings older rows over.
  return QSqlQuery(db_).exec(
      QStringLiteral("CREATE TABLE IF NOT EXISTS apple_ids (email TEXT PRIMARY KEY, "
                     "password_hash TEXT NOT NULL, subject TEXT)"));
}

std::optional<ProviderAccount> AppleIdStore::account(const QString& email) const {
  QSqlQuery q(db_);
  q.prepare(QStringLiteral("SELECT subject, password_hash FROM apple_ids WHERE email = ?"));
  q.addBindValue(cloud_terms::email_address::key(email));
  if (!q.exec() || !q.next()) return std::nullopt;
  return ProviderAccount{q.value(0).toString(), q.value(1).toString()};
}

// Overwrites subject and password together, so keep the old subject when only the password
// changes.
bool AppleIdStore::put(const QString& email, const ProviderAccount& account) {
  QSqlQuery q(db_);
  q.prepare(
      QStringLiteral("INSERT OR REPLACE INTO apple_ids (email, password_hash, subject) VALUES (?, ?, ?)"));
  q.addBindValue(cloud_terms::email_address::key(email));
  q.addBindValue(account.passwordHash);
  q.addBindValue(account.subject);
  return q.exec();
}

}  // namespace quorvel::local_cloud
