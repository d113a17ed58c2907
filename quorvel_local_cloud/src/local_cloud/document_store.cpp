#include "local_cloud/document_store.h"

#include <QRegularExpression>
#include <QSqlQuery>
#include <QVariant>

#include <algorithm>

namespace quorvel::local_cloud {

StoredDocument DocumentStore::fromRow(const QSqlQuery& q) const {
  StoredDocument doc;
  doc.collection = q.value(0).toString();
  doc.id = q.value(1).toString();
  // Texts are read as their bytes: SQLite's conversion to UTF-16 turns U+FFFE and U+FFFF into U+FFFD.
  const QByteArray bytes = q.value(2).toByteArray();
  const std::string text(bytes.constData(), size_t(bytes.size()));
  bytesRead_ += qint64(text.size());
  doc.fields = Json::parse(text, nullptr, false);
  if (!doc.fields.is_object()) doc.fields = Json::object();
  doc.createTimeUs = q.value(3).toLongLong();
  doc.updateTimeUs = q.value(4).toLongLong();
  return doc;
}

namespace {

bool plainFieldName(const QString& field) {
  static const QRegularExpression plainName(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
  return plainName.match(field).hasMatch();
}

bool plainFieldNames(const QStringList& fields) {
  return std::all_of(fields.begin(), fields.end(), plainFieldName);
}

// Hands the rows of `q` (a document id, then the texts of `fieldCount` extracted values) to `visit` until
// it says stop, counting the bytes of the values read.
void visitRows(QSqlQuery& q, qsizetype fieldCount, const DocumentStore::KeyVisitor& visit,
               qint64& bytesRead) {
  std::vector<std::optional<std::string>> values(static_cast<size_t>(fieldCount));
  while (q.next()) {
    for (qsizetype i = 0; i < fieldCount; ++i) {
      const QVariant v = q.value(int(i) + 1);
      if (v.isNull()) {
        values[size_t(i)].reset();
      } else {
        const QByteArray bytes = v.toByteArray();
        values[size_t(i)] = std::string(bytes.constData(), size_t(bytes.size()));
        bytesRead += qint64(values[size_t(i)]->size());
      }
    }
    if (!visit(q.value(0).toString(), values)) break;
  }
}

// The ordering key of a typed value `t` (a row of json_each over {"<type>Value": ...}): its type's rank and
// a value that SQLite orders as the values of that type are ordered, or never before a value ordered
// before it (prefixes of texts, numbers as the nearest double). Values that are equal share a key; keys
// that tie are told apart by the values themselves. NaN has a null key: it sorts before the numbers. Kinds
// without a simple exact key (timestamps, geo points, arrays, maps) have a null one: all of a kind tie.
const char* const kKeyRank =
    "CASE t.key WHEN 'nullValue' THEN 0 WHEN 'booleanValue' THEN 1 WHEN 'integerValue' THEN 2 "
    "WHEN 'doubleValue' THEN 2 WHEN 'timestampValue' THEN 3 WHEN 'stringValue' THEN 4 WHEN 'bytesValue' "
    "THEN 5 WHEN 'referenceValue' THEN 6 WHEN 'geoPointValue' THEN 7 WHEN 'arrayValue' THEN 8 WHEN "
    "'mapValue' THEN 9 ELSE -1 END";
const char* const kKeyValue =
    "CASE t.key WHEN 'booleanValue' THEN t.value "
    "WHEN 'integerValue' THEN CAST(CAST(t.value AS INTEGER) AS REAL) "
    "WHEN 'doubleValue' THEN CASE t.type WHEN 'text' THEN CASE t.value WHEN 'Infinity' THEN 9e999 "
    "WHEN '-Infinity' THEN -9e999 END ELSE CAST(t.value AS REAL) END "
    "WHEN 'stringValue' THEN substr(CAST(t.value AS BLOB), 1, 64) "
    "WHEN 'bytesValue' THEN substr(CAST(t.value AS BLOB), 1, 64) "
    "WHEN 'referenceValue' THEN substr(CAST(t.value AS BLOB), 1, 64) END";

// The keys of the document `row` (of the trigger, or every row of the table when it is "documents").
QString keysOf(const char* row) {
  return QStringLiteral(
             "INSERT INTO document_keys (collection, field, rank, sort_value, doc_id) SELECT %1.collection, "
             "f.key, %2, %3, %1.doc_id FROM %4json_each(%1.fields) f, json_each(f.value) t WHERE f.type = "
             "'object'")
      .arg(QLatin1String(row), QLatin1String(kKeyRank), QLatin1String(kKeyValue),
           qstrcmp(row, "documents") == 0 ? QStringLiteral("documents, ") : QString());
}

}  // namespace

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
  if (!q.exec(QStringLiteral("UPDATE documents SET stored_bytes = length(CAST(fields AS BLOB)) WHERE "
                             "stored_bytes < 0"))) {
    return false;
  }
  // The ordering keys of the top-level fields, kept by the database itself with every write of a document
  // (in its statement), so that an ordered or filtered query reads the rows of its answer alone. An older
  // store has none: they are made once.
  if (!q.exec(QStringLiteral("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'document_keys'")))
    return false;
  const bool hasKeys = q.next();
  if (!hasKeys) {
    if (!q.exec(QStringLiteral("SAVEPOINT document_keys"))) return false;
    const bool made =
        q.exec(QStringLiteral("CREATE TABLE document_keys (collection TEXT NOT NULL, field TEXT NOT NULL, "
                              "rank INTEGER NOT NULL, sort_value, doc_id TEXT NOT NULL)")) &&
        q.exec(QStringLiteral("CREATE INDEX document_keys_in_order ON document_keys (collection, field, "
                              "rank, sort_value, doc_id)")) &&
        q.exec(QStringLiteral("CREATE INDEX document_keys_by_document ON document_keys (collection, "
                              "doc_id)")) &&
        q.exec(keysOf("documents")) &&
        q.exec(QStringLiteral("CREATE TRIGGER document_keys_before_insert BEFORE INSERT ON documents BEGIN "
                              "DELETE FROM document_keys WHERE collection = new.collection AND doc_id = "
                              "new.doc_id; END")) &&
        q.exec(QStringLiteral("CREATE TRIGGER document_keys_after_insert AFTER INSERT ON documents BEGIN ") +
               keysOf("new") + QStringLiteral("; END")) &&
        q.exec(QStringLiteral("CREATE TRIGGER document_keys_after_update AFTER UPDATE ON documents BEGIN "
                              "DELETE FROM document_keys WHERE collection = old.collection AND doc_id = "
                              "old.doc_id; ") +
               keysOf("new") + QStringLiteral("; END")) &&
        q.exec(QStringLiteral("CREATE TRIGGER document_keys_after_delete AFTER DELETE ON documents BEGIN "
                              "DELETE FROM document_keys WHERE collection = old.collection AND doc_id = "
                              "old.doc_id; END"));
    if (!made) {
      q.exec(QStringLiteral("ROLLBACK TO document_keys"));
      q.exec(QStringLiteral("RELEASE document_keys"));
      return false;
    }
    if (!q.exec(QStringLiteral("RELEASE document_keys"))) return false;
  }
  return
      // Pages of a listing and the sizes a commit will read, without reading a document.
      q.exec(QStringLiteral("CREATE INDEX IF NOT EXISTS documents_by_id_with_size ON documents "
                            "(collection, doc_id, stored_bytes)")) &&
      // The owner of a report and the e-mail of a user record: what the queries of one account ask for.
      q.exec(QStringLiteral("CREATE INDEX IF NOT EXISTS documents_by_user_id ON documents "
                            "(collection, json_extract(fields, '$.userId.stringValue'), doc_id)")) &&
      q.exec(QStringLiteral("CREATE INDEX IF NOT EXISTS documents_by_email ON documents "
                            "(collection, json_extract(fields, '$.email.stringValue'), doc_id)"));
}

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
  if (!plainFieldNames(fields) || (stringField && !plainFieldName(stringField->first))) return false;
  QString select = QStringLiteral("SELECT doc_id");
  for (const auto& field : fields)
    select += QStringLiteral(", CAST(json_extract(fields, '$.%1') AS BLOB)").arg(field);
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
  if (q.exec()) visitRows(q, fields.size(), visit, bytesRead_);
  return true;
}

bool DocumentStore::scanEqual(const QString& collection, const QStringList& fields, const QString& field,
                              const Json& value, const KeyVisitor& visit) const {
  if (!plainFieldNames(fields) || !plainFieldName(field)) return false;
  QSqlQuery q(db_);
  q.setForwardOnly(true);
  q.prepare(QStringLiteral("SELECT %1, %2 FROM json_each(?) t")
                .arg(QLatin1String(kKeyRank), QLatin1String(kKeyValue)));
  q.addBindValue(QString::fromStdString(value.dump()));
  if (!q.exec() || !q.next()) return false;
  const QVariant rank = q.value(0);
  const QVariant key = q.value(1);
  QString select = QStringLiteral("SELECT k.doc_id");
  for (const auto& f : fields)
    select += QStringLiteral(", CAST(json_extract(d.fields, '$.%1') AS BLOB)").arg(f);
  select += QStringLiteral(
      " FROM document_keys k JOIN documents d ON d.collection = k.collection AND d.doc_id = k.doc_id "
      "WHERE k.collection = ? AND k.field = ? AND k.rank = ? AND k.sort_value IS ? ORDER BY k.doc_id");
  q.prepare(select);
  q.addBindValue(collection);
  q.addBindValue(field);
  q.addBindValue(rank);
  q.addBindValue(key);
  if (!q.exec()) return false;
  visitRows(q, fields.size(), visit, bytesRead_);
  return true;
}

bool DocumentStore::scanOrdered(const QString& collection, const QString& field, bool descending,
                                const OrderedVisitor& visit) const {
  if (!plainFieldName(field)) return false;
  QSqlQuery q(db_);
  q.setForwardOnly(true);
  const QString direction = descending ? QStringLiteral("DESC") : QStringLiteral("ASC");
  q.prepare(QStringLiteral(
                "SELECT k.doc_id, k.rank, k.sort_value, CAST(json_extract(d.fields, '$.%1') AS BLOB) FROM "
                "document_keys k "
                "JOIN documents d ON d.collection = k.collection AND d.doc_id = k.doc_id WHERE k.collection "
                "= ? AND k.field = ? ORDER BY k.rank %2, k.sort_value %2")
                .arg(field, direction));
  q.addBindValue(collection);
  q.addBindValue(field);
  if (!q.exec()) return false;
  bool first = true;
  qint64 lastRank = 0;
  QVariant lastKey;
  while (q.next()) {
    const qint64 rank = q.value(1).toLongLong();
    const QVariant key = q.value(2);
    // Within a rank the keys are all null, all numbers or all texts' bytes.
    bool same = !first && rank == lastRank && key.isNull() == lastKey.isNull();
    if (same && !key.isNull()) {
      same = key.typeId() == QMetaType::QByteArray || lastKey.typeId() == QMetaType::QByteArray
                 ? key.toByteArray() == lastKey.toByteArray()
                 : key.toDouble() == lastKey.toDouble();
    }
    first = false;
    lastRank = rank;
    lastKey = key;
    const QByteArray bytes = q.value(3).toByteArray();
    const std::string value(bytes.constData(), size_t(bytes.size()));
    bytesRead_ += qint64(value.size());
    if (!visit(q.value(0).toString(), value, !same)) break;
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
      "SELECT collection, doc_id, CAST(fields AS BLOB), create_time, update_time FROM documents "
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
  q.prepare(QStringLiteral(
      "SELECT collection, doc_id, CAST(fields AS BLOB), create_time, update_time FROM documents "
      "WHERE collection = ? AND doc_id = ?"));
  q.addBindValue(collection);
  q.addBindValue(id);
  if (!q.exec() || !q.next()) return std::nullopt;
  ++documentsRead_;
  return fromRow(q);
}

std::vector<StoredDocument> DocumentStore::list(const QString& collection) const {
  QSqlQuery q(db_);
  q.prepare(QStringLiteral(
      "SELECT collection, doc_id, CAST(fields AS BLOB), create_time, update_time FROM documents "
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
