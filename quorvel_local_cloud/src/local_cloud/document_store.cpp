#include "local_cloud/document_store.h"

#include <QSqlQuery>
#include <QVariant>

namespace quorvel::local_cloud {

namespace {

StoredDocument fromRow(const QSqlQuery& q) {
  StoredDocument doc;
  doc.collection = q.value(0).toString();
  doc.id = q.value(1).toString();
  doc.fields = Json::parse(q.value(2).toString().toStdString(), nullptr, false);
  if (!doc.fields.is_object()) doc.fields = Json::object();
  doc.createTimeUs = q.value(3).toLongLong();
  doc.updateTimeUs = q.value(4).toLongLong();
  return doc;
}

}  // namespace

bool DocumentStore::createSchema() {
  QSqlQuery q(db_);
  return q.exec(QStringLiteral(
      "CREATE TABLE IF NOT EXISTS documents (collection TEXT NOT NULL, doc_id TEXT NOT NULL, fields TEXT NOT NULL, "
      "create_time INTEGER NOT NULL, update_time INTEGER NOT NULL, PRIMARY KEY (collection, doc_id))"));
}

std::optional<StoredDocument> DocumentStore::get(const QString& collection, const QString& id) const {
  QSqlQuery q(db_);
  q.prepare(QStringLiteral("SELECT collection, doc_id, fields, create_time, update_time FROM documents "
                           "WHERE collection = ? AND doc_id = ?"));
  q.addBindValue(collection);
  q.addBindValue(id);
  if (!q.exec() || !q.next()) return std::nullopt;
  return fromRow(q);
}

std::vector<StoredDocument> DocumentStore::list(const QString& collection) const {
  QSqlQuery q(db_);
  q.prepare(QStringLiteral("SELECT collection, doc_id, fields, create_time, update_time FROM documents "
                           "WHERE collection = ? ORDER BY doc_id"));
  q.addBindValue(collection);
  std::vector<StoredDocument> out;
  if (!q.exec()) return out;
  while (q.next()) out.push_back(fromRow(q));
  return out;
}

bool DocumentStore::put(const StoredDocument& doc) {
  QSqlQuery q(db_);
  q.prepare(QStringLiteral("INSERT OR REPLACE INTO documents (collection, doc_id, fields, create_time, update_time) "
                           "VALUES (?, ?, ?, ?, ?)"));
  q.addBindValue(doc.collection);
  q.addBindValue(doc.id);
  q.addBindValue(QString::fromStdString(doc.fields.dump()));
  q.addBindValue(doc.createTimeUs);
  q.addBindValue(doc.updateTimeUs);
  return q.exec();
}

bool DocumentStore::remove(const QString& collection, const QString& id) {
  QSqlQuery q(db_);
  q.prepare(QStringLiteral("DELETE FROM documents WHERE collection = ? AND doc_id = ?"));
  q.addBindValue(collection);
  q.addBindValue(id);
  return q.exec();
}

}  // namespace quorvel::local_cloud
