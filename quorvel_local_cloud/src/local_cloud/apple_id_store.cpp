#include "local_cloud/apple_id_store.h"

#include "local_cloud/account_store.h"
#include "local_cloud/email_address.h"

#include <QSqlQuery>
#include <QVariant>

namespace quorvel::local_cloud {

bool AppleIdStore::createSchema() {
  return QSqlQuery(db_).exec(QStringLiteral(
             "CREATE TABLE IF NOT EXISTS apple_ids (email TEXT PRIMARY KEY, password_hash TEXT NOT NULL)")) &&
         rekeyByEmail(db_, "apple_ids");
}

std::optional<QString> AppleIdStore::passwordHash(const QString& email) const {
  QSqlQuery q(db_);
  q.prepare(QStringLiteral("SELECT password_hash FROM apple_ids WHERE email = ?"));
  q.addBindValue(email_address::key(email));
  if (!q.exec() || !q.next()) return std::nullopt;
  return q.value(0).toString();
}

bool AppleIdStore::add(const QString& email, const QString& passwordHash) {
  QSqlQuery q(db_);
  q.prepare(QStringLiteral("INSERT INTO apple_ids (email, password_hash) VALUES (?, ?)"));
  q.addBindValue(email_address::key(email));
  q.addBindValue(passwordHash);
  return q.exec();
}

}  // namespace quorvel::local_cloud
