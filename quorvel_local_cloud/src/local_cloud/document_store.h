#pragma once

#include "local_cloud/document_values.h"

#include <QSqlDatabase>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace quorvel::local_cloud {

struct StoredDocument {
  QString collection;
  QString id;
  Json fields = Json::object();  // REST form: name -> typed value
  qint64 createTimeUs = 0;
  qint64 updateTimeUs = 0;
};

// Documents of top-level collections, one row each, fields kept as their REST JSON.
class DocumentStore {
 public:
  explicit DocumentStore(QSqlDatabase db) : db_(std::move(db)) {}
  bool createSchema();

  std::optional<StoredDocument> get(const QString& collection, const QString& id) const;
  // Ordered by document id, as the database lists.
  std::vector<StoredDocument> list(const QString& collection) const;
  // The ids after `afterId` (all when empty), in id order, at most `limit`, with the bytes of their stored
  // fields: read from an index, no document is read.
  struct Entry {
    QString id;
    qint64 storedBytes = 0;
  };
  std::vector<Entry> entriesAfter(const QString& collection, const QString& afterId, int limit) const;
  // The bytes of a document's stored fields, nullopt when it does not exist; from the same index.
  std::optional<qint64> storedBytes(const QString& collection, const QString& id) const;
  // Visits the documents of a collection in id order with the values of the named top-level fields (their
  // JSON text, nullopt where the field is missing), as the database extracts them: the documents are not
  // read whole. With `stringField`, only those whose field is that string value (by an index for "userId"
  // and "email"). Stops when `visit` answers false. False when a name is not a plain field name (letters,
  // digits, "_"): then nothing is visited.
  using KeyVisitor = std::function<bool(const QString& id, const std::vector<std::optional<std::string>>&)>;
  bool scan(const QString& collection, const QStringList& fields,
            const std::optional<std::pair<QString, QString>>& stringField, const KeyVisitor& visit) const;
  // As scan, for the documents whose top-level `field` may equal `value` (a typed value): those that share
  // its ordering key, found by the index of keys; the caller compares the values.
  bool scanEqual(const QString& collection, const QStringList& fields, const QString& field,
                 const Json& value, const KeyVisitor& visit) const;
  // Visits the documents that have the top-level `field` in the order of its value (`descending` when
  // asked), by the index of keys, with the JSON text of the value. Rows whose key is the one before's
  // (`newKey` false) may hold equal values or not, in no set order: the caller compares those. False when
  // `field` is not a plain field name.
  using OrderedVisitor = std::function<bool(const QString& id, const std::string& value, bool newKey)>;
  bool scanOrdered(const QString& collection, const QString& field, bool descending,
                   const OrderedVisitor& visit) const;
  // The documents of a collection whose top-level `field` is the string `value`, by document id; the
  // store finds them by an index for "userId" and "email", so other documents are not read.
  std::vector<StoredDocument> withString(const QString& collection, const QString& field,
                                         const QString& value) const;
  // `storedForm`: document_values::storedForm(doc.fields), when the caller has made it already.
  bool put(const StoredDocument& doc, std::optional<std::string> storedForm = std::nullopt);
  bool remove(const QString& collection, const QString& id);
  // Documents handed out since the store was made (what a request made it read), and the bytes of their
  // stored fields read and written.
  qint64 documentsRead() const { return documentsRead_; }
  qint64 bytesRead() const { return bytesRead_; }
  qint64 bytesWritten() const { return bytesWritten_; }

 private:
  std::vector<StoredDocument> rows(QSqlQuery& q) const;
  StoredDocument fromRow(const QSqlQuery& q) const;

  QSqlDatabase db_;
  mutable qint64 documentsRead_ = 0;
  mutable qint64 bytesRead_ = 0;
  qint64 bytesWritten_ = 0;
};

}  // namespace quorvel::local_cloud
