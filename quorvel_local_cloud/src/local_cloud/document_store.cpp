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
  if (!q.exec(
          QStringLiteral("CREATE TABLE IF NOT EXISTS documents (collection TEXT NOT NULL, doc_id TEXT "
                         "NOT NULL, fields TEXT NOT NULL, "
                         "create_time INTEGER NOT NULL, update_time INTEGER NOT NULL, stored_bytes INTEGER "
                         "NOT NULL DEFAULT -1, PRIMARY KEY (collection, doc_id))"))) {
    return false;
  }
  // An older store has no sizes: they are measured once.
  bool hasSizes = false;
  if (!q.exec(QStringLiteral("PRAGMA table_info(documents)"))) return false;
  while (q.next()) hasSizes = hasSizes || q.value(1).toString() == QLatin1String("stored_bytes");
  if (!hasSizes &&
      !q.exec(QStringLiteral("ALTER TABLE documents ADD COLUMN stored_bytes INTEGER NOT NULL DEFAULT -1"))) {
    return false;
  }
  return q.exec(QStringLiteral("UPDATE documents SET stored_bytes = length(CAST(fields AS BLOB)) WHERE "
                               "stored_bytes < 0")) &&
         // Pages of a listing and the sizes a commit will read, without reading a document.
         q.exec(QStringLiteral("CREATE INDEX IF NOT EXISTS documents_by_id_with_size ON documents "
                               "(collection, doc_id, stored_bytes)")) &&
         // The owner of a report and the e-mail of a user record: what the queries of one account ask for.
         q.exec(QStringLiteral("CREATE INDEX IF NOT EXISTS documents_by_user_id ON documents "
                               "(collection, json_extract(fields, '$.userId.stringValue'), doc_id)")) &&
         q.exec(QStringLiteral("CREATE INDEX IF NOT EXISTS documents_by_email ON documents "
                               "(collection, json_extract(fields, '$.email.stringValue'), doc_id)"));
}

namespace {

bool plainFieldName(const QString& field) {
  static const QRegularExpression plainName(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
  return plainName.match(field).hasMatch();
}

}  // namespace

std::vector<DocumentStore::Entry> DocumentStore::entriesAfter(const QString& collection,
                                                              const QString& afterId, int limit) const {
  QSqlQuery q(db_);
  q.setForwardOnly(true);
  q.prepare(QStringLiteral(
      "SELECT doc_id, stored_bytes FROM documents WHERE collection = ? AND doc_id > coalesce(?, '') "
      "ORDER BY doc_id LIMIT ?"));
  q.addBindValue(collection);
  q.addBindValue(afterId);
  q.addBindValue(limit);
  std::vector<Entry> out;
  if (!q.exec()) return out;
  while (q.next()) out.push_back({q.value(0).toString(), q.value(1).toLongLong()});
  return out;
}

std::optional<qint64> DocumentStore::storedBytes(const QString& collection, const QString& id) const {
  QSqlQuery q(db_);
  // From the index: the row itself keeps the size after the fields, which may be megabytes.
  q.prepare(
      QStringLiteral("SELECT stored_bytes FROM documents INDEXED BY documents_by_id_with_size WHERE "
                     "collection = ? AND doc_id = ?"));
  q.addBindValue(collection);
  q.addBindValue(id);
  if (!q.exec() || !q.next()) return std::nullopt;
  return q.value(0).toLongLong();
}

bool DocumentStore::scan(const QString& collection, const QStringList& fields,
                         const std::optional<std::pair<QString, QString>>& stringField,
                         const KeyVisitor& visit) const {
  for (const auto& field : fields) {
    if (!plainFieldName(field)) return false;
  }
  if (stringField && !plainFieldName(stringField->first)) return false;
  QString select = QStringLiteral("SELECT doc_id");
  for (const auto& field : fields) select += QStringLiteral(", json_extract(fields, '$.%1')").arg(field);
  select += QStringLiteral(" FROM documents WHERE collection = ?");
  // Written out as the indexes name their paths, so that "userId" and "email" are found by them.
  if (stringField)
    select += QStringLiteral(" AND json_extract(fields, '$.%1.stringValue') = ?").arg(stringField->first);
  select += QStringLiteral(" ORDER BY doc_id");
  QSqlQuery q(db_);
  q.setForwardOnly(true);
  q.prepare(select);
  q.addBindValue(collection);
  if (stringField) q.addBindValue(stringField->second);
  if (!q.exec()) return true;
  std::vector<std::optional<std::string>> values(size_t(fields.size()));
  while (q.next()) {
    for (int i = 0; i < fields.size(); ++i) {
      const QVariant v = q.value(i + 1);
      if (v.isNull()) {
        values[size_t(i)].reset();
      } else {
        values[size_t(i)] = v.toString().toStdString();
        bytesRead_ += qint64(values[size_t(i)]->size());
      }
    }
    if (!visit(q.value(0).toString(), values)) break;
  }
  return true;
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
  QSqlQuery q(db_);
  const QString select = QStringLiteral(
      "SELECT collection, doc_id, fields, create_time, update_time FROM documents "
      "WHERE collection = ? AND ");
  // The indexed paths are written out as the indexes name them; any other field's path is a bound value.
  if (field == QLatin1String("userId") || field == QLatin1String("email")) {
    q.prepare(select +
              QStringLiteral("json_extract(fields, '$.%1.stringValue') = ? ORDER BY doc_id").arg(field));
    q.addBindValue(collection);
  } else if (plainFieldName(field)) {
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
      "INSERT OR REPLACE INTO documents (collection, doc_id, fields, create_time, update_time, stored_bytes) "
      "VALUES (?, ?, ?, ?, ?, ?)"));
  q.addBindValue(doc.collection);
  q.addBindValue(doc.id);
  const std::string text = storedForm ? std::move(*storedForm) : document_values::storedForm(doc.fields);
  bytesWritten_ += qint64(text.size());
  q.addBindValue(QString::fromStdString(text));
  q.addBindValue(doc.createTimeUs);
  q.addBindValue(doc.updateTimeUs);
  q.addBindValue(qint64(text.size()));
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
