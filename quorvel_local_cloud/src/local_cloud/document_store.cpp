#include "local_cloud/document_store.h"

#include <QRegularExpression>
#include <QSqlQuery>
#include <QVariant>

namespace quorvel::local_cloud {

StoredDocument DocumentStore::fromRow(const QSqlQuery& q) const {
  StoredDocument doc;
  doc.collection = q.value(0).toString();
  doc.id = q.value(1).toString();
  const std::string text = q.value(2).toString().toStdString();
  bytesRead_ += qint64(text.size());
  doc.fields = Json::parse(text, nullptr, false);
  if (!doc.fields.is_object()) doc.fields = Json::object();
  doc.createTimeUs = q.value(3).toLongLong();
  doc.updateTimeUs = q.value(4).toLongLong();
  return doc;
}

bool DocumentStore::createSchema() {
  QSqlQuery q(db_);
  return q.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS documents (collection TEXT NOT NULL, doc_id TEXT "
                               "NOT NULL, fields TEXT NOT NULL, "
                               "create_time INTEGER NOT NULL, update_time INTEGER NOT NULL, PRIMARY KEY "
                               "(collection, doc_id))")) &&
         // The owner of a report and the e-mail of a user record: what the queries of one account ask for.
         q.exec(QStringLiteral("CREATE INDEX IF NOT EXISTS documents_by_user_id ON documents "
                               "(collection, json_extract(fields, '$.userId.stringValue'), doc_id)")) &&
         q.exec(QStringLiteral("CREATE INDEX IF NOT EXISTS documents_by_email ON documents "
                               "(collection, json_extract(fields, '$.email.stringValue'), doc_id)"));
}

std::vector<StoredDocument> DocumentStore::rows(QSqlQuery& q) const {
  std::vector<StoredDocument> out;
  if (!q.exec()) return out;
  while (q.next()) {
    out.push_back(fromRow(q));
    ++documentsRead_;
  }
  return out;
}

std::vector<StoredDocument> DocumentStore::withString(const QString& collection, const QString& field,
                                                      const QString& value) const {
  static const QRegularExpression plainName(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
  QSqlQuery q(db_);
  const QString select = QStringLiteral(
      "SELECT collection, doc_id, fields, create_time, update_time FROM documents "
      "WHERE collection = ? AND ");
  // The indexed paths are written out as the indexes name them; any other field's path is a bound value.
  if (field == QLatin1String("userId") || field == QLatin1String("email")) {
    q.prepare(select +
              QStringLiteral("json_extract(fields, '$.%1.stringValue') = ? ORDER BY doc_id").arg(field));
    q.addBindValue(collection);
  } else if (plainName.match(field).hasMatch()) {
    q.prepare(select + QStringLiteral("json_extract(fields, ?) = ? ORDER BY doc_id"));
    q.addBindValue(collection);
    q.addBindValue(QStringLiteral("$.%1.stringValue").arg(field));
  } else {
    // A quoted path: every document of the collection is looked at.
    std::vector<StoredDocument> out = list(collection);
    std::erase_if(out, [&](const StoredDocument& d) {
      const auto text = document_values::stringOf(d.fields.value(field.toStdString(), Json()));
      return !text || QString::fromStdString(*text) != value;
    });
    return out;
  }
  q.addBindValue(value);
  return rows(q);
}

std::optional<StoredDocument> DocumentStore::get(const QString& collection, const QString& id) const {
  QSqlQuery q(db_);
  q.prepare(
      QStringLiteral("SELECT collection, doc_id, fields, create_time, update_time FROM documents "
                     "WHERE collection = ? AND doc_id = ?"));
  q.addBindValue(collection);
  q.addBindValue(id);
  if (!q.exec() || !q.next()) return std::nullopt;
  ++documentsRead_;
  return fromRow(q);
}

std::vector<StoredDocument> DocumentStore::list(const QString& collection) const {
  QSqlQuery q(db_);
  q.prepare(
      QStringLiteral("SELECT collection, doc_id, fields, create_time, update_time FROM documents "
                     "WHERE collection = ? ORDER BY doc_id"));
  q.addBindValue(collection);
  return rows(q);
}

bool DocumentStore::put(const StoredDocument& doc, std::optional<std::string> storedForm) {
  QSqlQuery q(db_);
  q.prepare(QStringLiteral(
      "INSERT OR REPLACE INTO documents (collection, doc_id, fields, create_time, update_time) "
      "VALUES (?, ?, ?, ?, ?)"));
  q.addBindValue(doc.collection);
  q.addBindValue(doc.id);
  const std::string text = storedForm ? std::move(*storedForm) : document_values::storedForm(doc.fields);
  bytesWritten_ += qint64(text.size());
  q.addBindValue(QString::fromStdString(text));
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
