// Document database subset: get, patch with an update mask, list, runQuery, commit with array transforms,
// and the "/deleteAccount" function.
#include "cloud_terms/keyed_hash.h"
#include "local_cloud/local_cloud_backend.h"
#include "local_cloud/request_limits.h"

#include <QSqlDatabase>

#include <algorithm>
#include <optional>
#include <set>
#include <unordered_set>
#include <variant>

namespace quorvel::local_cloud {

namespace {

bool validSegment(const QString& s) {
  return request_limits::validName(s) && s != QLatin1String(".") && s != QLatin1String("..") &&
         !s.contains(QLatin1Char('/'));
}

HttpReply permissionDenied() {
  return reply::databaseError(403, QStringLiteral("PERMISSION_DENIED"),
                              QStringLiteral("Missing or insufficient permissions."));
}

HttpReply invalid(const QString& message) {
  return reply::databaseError(400, QStringLiteral("INVALID_ARGUMENT"), message);
}

HttpReply storeFailed() {
  return reply::databaseError(500, QStringLiteral("INTERNAL"), QStringLiteral("write failed"));
}

HttpReply unauthenticated() {
  return reply::databaseError(401, QStringLiteral("UNAUTHENTICATED"),
                              QStringLiteral("Request had invalid authentication credentials."));
}

HttpReply preconditionFailed(const QString& message) {
  return reply::databaseError(400, QStringLiteral("FAILED_PRECONDITION"), message);
}

// A write's precondition as the hosted service checks it: {"exists": bool} or {"updateTime": time}. The
// refusal, or nullopt when it holds (or there is none).
std::optional<HttpReply> preconditionRefusal(const std::optional<bool>& exists,
                                             const std::optional<QString>& updateTime,
                                             const std::optional<StoredDocument>& existing) {
  if (exists && *exists && !existing)
    return reply::databaseError(404, QStringLiteral("NOT_FOUND"), QStringLiteral("no entity to update"));
  if (exists && !*exists && existing) {
    return reply::databaseError(409, QStringLiteral("ALREADY_EXISTS"),
                                QStringLiteral("entity already exists"));
  }
  if (updateTime) {
    const auto instant = document_values::timestampOf(updateTime->toStdString());
    if (!instant) return invalid(QStringLiteral("Bad update time: ") + *updateTime);
    const bool same = existing && instant->nanos % 1000 == 0 &&
                      instant->seconds * 1000000 + instant->nanos / 1000 == existing->updateTimeUs;
    if (!same)
      return preconditionFailed(
          QStringLiteral("the stored version does not match the required base version"));
  }
  return std::nullopt;
}

// runQuery streams its answer, so the hosted service sends a failure as the one element of a list.
HttpReply asStreamedError(HttpReply r) {
  if (r.status >= 200 && r.status <= 299) return r;
  const Json error = Json::parse(r.body.toStdString(), nullptr, false);
  r.body = QByteArray::fromStdString(Json::array({error}).dump());
  return r;
}

// As the hosted service: transforms of one document in one request.
constexpr size_t kMaxFieldTransforms = 500;
// As the hosted service: writes of one commit.
constexpr size_t kMaxCommitWrites = 500;
// What one commit may make the store read and write, so that many small writes of one large document do
// not each read and rewrite all of it.
constexpr qint64 kMaxCommitStoredBytes = 4 * document_values::kMaxStoredBytes;

// A list page ends at this many documents whatever the page size asked for: the hosted service may also
// answer with fewer than asked and a token, and the client must follow it.
constexpr int kListPageCap = 100;
// A page also ends before its documents' stored bytes pass this (it holds at least one document), so that
// a page of large documents stays well inside a client's reply bound and the server's memory.
constexpr qint64 kMaxListPageStoredBytes = 2 * document_values::kMaxStoredBytes;

// A page token names the last document of its page; the next page starts after it.
std::string pageToken(const QString& lastId) {
  return lastId.toUtf8()
      .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals)
      .toStdString();
}

std::optional<QString> afterPageToken(const QString& token) {
  const auto decoded = QByteArray::fromBase64Encoding(
      token.toLatin1(), QByteArray::Base64UrlEncoding | QByteArray::AbortOnBase64DecodingErrors);
  if (!decoded || decoded.decoded.isEmpty()) return std::nullopt;
  return QString::fromUtf8(decoded.decoded);
}

// Field paths of a mask, with `quoted` segments unquoted; only top-level fields are supported.
std::optional<QString> topLevelField(const QString& path) {
  QString p = path;
  if (p.size() >= 2 && p.startsWith(QLatin1Char('`')) && p.endsWith(QLatin1Char('`')))
    p = p.mid(1, p.size() - 2);
  else if (p.contains(QLatin1Char('.')))
    return std::nullopt;
  if (!request_limits::validName(p)) return std::nullopt;
  return p;
}

Json arrayValues(const Json& fields, const std::string& name) {
  if (!fields.contains(name)) return Json::array();
  const Json& v = fields[name];
  if (v.contains("arrayValue") && v["arrayValue"].contains("values")) return v["arrayValue"]["values"];
  return Json::array();
}

// The checked fields of a write's document: a map of valid values, or the refusal's text.
std::optional<QString> badFields(const Json& fields) {
  if (!fields.is_object()) return QStringLiteral("fields must be a map");
  for (const auto& [key, value] : fields.items()) {
    if (!request_limits::validName(key)) return QStringLiteral("Invalid field name");
    if (!document_values::isValid(value))
      return QStringLiteral("Invalid value of field ") + QString::fromStdString(key);
  }
  return std::nullopt;
}

// An update of `existing` (null: no document) with `fields`. With a mask the named fields are replaced whole,
// or removed when `fields` lacks them, and the others stay; without one the document becomes `fields`.
// The resulting fields, or why the update is refused.
std::variant<Json, QString> mergeUpdate(const Json* existing, const Json& fields,
                                        const std::optional<QStringList>& maskPaths) {
  if (!maskPaths) return fields;
  Json after = existing ? *existing : Json::object();
  for (const auto& path : *maskPaths) {
    const auto field = topLevelField(path);
    if (!field) return QStringLiteral("Only top-level field paths are served: ") + path;
    const std::string key = field->toStdString();
    if (fields.contains(key))
      after[key] = fields[key];
    else
      after.erase(key);
  }
  return after;
}

// The document a commit's write names ("update" or "transform"), empty when it names none.
QString writtenDocument(const Json& write) {
  if (write.contains("update") && write["update"].is_object())
    return QString::fromStdString(write["update"].value("name", ""));
  if (write.contains("transform") && write["transform"].is_object()) {
    return QString::fromStdString(write["transform"].value("document", ""));
  }
  return {};
}

bool hasTransforms(const Json& write) {
  if (write.contains("transform")) return true;
  const auto it = write.find("updateTransforms");
  return it != write.end() && it->is_array() && !it->empty();
}

// As the hosted service: at most one write with transforms per document in a request, and no update after
// a transform of the same document. Returns the refusal's text.
std::optional<QString> transformConflict(const Json& writes) {
  std::set<QString> transformed;
  for (const auto& write : writes) {
    const QString name = writtenDocument(write);
    if (transformed.count(name)) {
      return QStringLiteral(
                 "At most one transform per document is allowed in a given request, and an update "
                 "cannot follow a transform on the same document: ") +
             name;
    }
    if (hasTransforms(write)) transformed.insert(name);
  }
  return std::nullopt;
}

}  // namespace

std::optional<HttpReply> LocalCloudBackend::sizeRefusal(const QString& collection, const QString& id,
                                                        const Json& fields, std::string* storedForm) const {
  const QString name = documentName(collection, id);
  if (const auto count = document_values::fieldCount(fields); count > document_values::kMaxFields) {
    return invalid(
        QStringLiteral("Document '%1' cannot be written because it has %2 fields, more than the maximum of "
                       "%3.")
            .arg(name)
            .arg(count)
            .arg(document_values::kMaxFields));
  }
  const std::int64_t size = document_values::documentSize(name.toStdString(), fields);
  if (size > document_values::kMaxDocumentBytes) {
    return invalid(
        QStringLiteral("Document '%1' cannot be written because its size (%2 bytes) exceeds the maximum "
                       "allowed size of %3 bytes.")
            .arg(name)
            .arg(size)
            .arg(document_values::kMaxDocumentBytes));
  }
  // Small values count less above than they cost to keep: what is kept is bounded as well.
  std::string form = document_values::storedForm(fields);
  const auto stored = std::int64_t(form.size());
  if (stored <= document_values::kMaxStoredBytes) {
    if (storedForm) *storedForm = std::move(form);
    return std::nullopt;
  }
  return invalid(
      QStringLiteral("Document '%1' cannot be written because its stored form (%2 bytes) exceeds the "
                     "maximum of %3 bytes.")
          .arg(name)
          .arg(stored)
          .arg(document_values::kMaxStoredBytes));
}

Json LocalCloudBackend::documentJson(const StoredDocument& doc, const Json& fields) const {
  Json out = {{"name", documentName(doc.collection, doc.id).toStdString()}};
  if (!fields.empty()) out["fields"] = fields;  // the service leaves out an empty map
  out["createTime"] = reply::rfc3339(doc.createTimeUs).toStdString();
  out["updateTime"] = reply::rfc3339(doc.updateTimeUs).toStdString();
  return out;
}

HttpReply LocalCloudBackend::documents(const HttpRequest& request, const QString& rest) {
  const QString uid = callerUid(request);
  const bool badToken = uid.isEmpty() && !request.header("Authorization").isEmpty();
  if (rest == QLatin1String(":runQuery") && request.method == "POST") {
    if (badToken) return asStreamedError(unauthenticated());
    const Json body = Json::parse(request.body.toStdString(), nullptr, false);
    return asStreamedError(body.is_object() ? runQuery(uid, body)
                                            : invalid(QStringLiteral("Invalid JSON payload")));
  }
  if (badToken) return unauthenticated();
  if (rest == QLatin1String(":commit") && request.method == "POST") {
    const Json body = Json::parse(request.body.toStdString(), nullptr, false);
    return body.is_object() ? commit(uid, body) : invalid(QStringLiteral("Invalid JSON payload"));
  }
  if (!rest.startsWith(QLatin1Char('/'))) return invalid(QStringLiteral("Bad document path"));
  const QStringList parts = rest.mid(1).split(QLatin1Char('/'));
  for (const auto& part : parts) {
    if (!validSegment(part)) return invalid(QStringLiteral("Bad document path"));
  }
  if (parts.size() == 1 && request.method == "GET") return listDocuments(uid, parts[0], request);
  if (parts.size() != 2) return invalid(QStringLiteral("Only top-level collections are served"));
  if (request.method == "GET") return getDocument(uid, parts[0], parts[1]);
  if (request.method == "PATCH") return patchDocument(uid, parts[0], parts[1], request);
  // Only a look-up document is deleted, by the account it names (reports are marked "deleted"; an account
  // goes through the "/deleteAccount" function); any other delete is refused as the rules refuse it.
  if (request.method == "DELETE") {
    const auto existing = docs_->get(parts[0], parts[1]);
    if (!rules_->canDelete(uid, parts[0], existing ? &existing->fields : nullptr)) return permissionDenied();
    if (!docs_->remove(parts[0], parts[1])) return storeFailed();
    return reply::json(200, Json::object());
  }
  return reply::databaseError(405, QStringLiteral("UNIMPLEMENTED"), QStringLiteral("Method not served"));
}

HttpReply LocalCloudBackend::getDocument(const QString& uid, const QString& collection, const QString& id) {
  const auto doc = docs_->get(collection, id);
  if (!rules_->canRead(uid, collection, id, doc ? &doc->fields : nullptr)) return permissionDenied();
  if (!doc) {
    return reply::databaseError(
        404, QStringLiteral("NOT_FOUND"),
        QStringLiteral("Document \"%1\" not found.").arg(documentName(collection, id)));
  }
  return reply::json(200, documentJson(*doc, doc->fields));
}

HttpReply LocalCloudBackend::listDocuments(const QString& uid, const QString& collection,
                                           const HttpRequest& request) {
  if (!AccessRules::isCatalogue(collection) && !rules_->canQuery(uid, collection, {}, std::nullopt)) {
    return permissionDenied();
  }
  int pageSize = request.query.queryItemValue(QStringLiteral("pageSize")).toInt();
  if (pageSize <= 0 || pageSize > 1024) pageSize = 1024;
  pageSize = std::min(pageSize, kListPageCap);
  // The store is read in id order from the token's document on, one page's worth at a time, so that a
  // page costs what it holds whatever else the collection holds.
  QString after;
  const QString token = request.query.queryItemValue(QStringLiteral("pageToken"), QUrl::FullyDecoded);
  if (!token.isEmpty()) {
    const auto decoded = afterPageToken(token);
    if (!decoded) return invalid(QStringLiteral("Invalid page token"));
    after = *decoded;
  }
  Json docs = Json::array();
  qint64 pageBytes = 0;
  bool more = false;
  QString last = after;
  while (!more) {
    const auto entries = docs_->entriesAfter(collection, last, pageSize + 1);
    for (const auto& entry : entries) {
      if (int(docs.size()) == pageSize ||
          (!docs.empty() && pageBytes + entry.storedBytes > kMaxListPageStoredBytes)) {
        more = true;
        break;
      }
      last = entry.id;
      const auto doc = docs_->get(collection, entry.id);
      if (!doc || !rules_->canRead(uid, collection, doc->id, &doc->fields)) continue;
      docs.push_back(documentJson(*doc, doc->fields));
      pageBytes += entry.storedBytes;
    }
    if (int(entries.size()) <= pageSize) break;  // the collection ends within what was looked at
  }
  Json out = Json::object();
  if (!docs.empty()) out["documents"] = docs;
  if (more) out["nextPageToken"] = pageToken(last);
  return reply::json(200, out);
}

HttpReply LocalCloudBackend::patchDocument(const QString& uid, const QString& collection, const QString& id,
                                           const HttpRequest& request) {
  const Json body = Json::parse(request.body.toStdString(), nullptr, false);
  if (!body.is_object()) return invalid(QStringLiteral("Invalid JSON payload"));
  const Json fields = body.value("fields", Json::object());
  if (const auto bad = badFields(fields)) return invalid(*bad);
  // What the request alone brings past the bound is refused before the stored document is read.
  if (const auto tooBig = sizeRefusal(collection, id, fields)) return *tooBig;
  const auto existing = docs_->get(collection, id);
  std::optional<QStringList> mask;
  if (request.query.hasQueryItem(QStringLiteral("updateMask.fieldPaths"))) {
    mask = request.query.allQueryItemValues(QStringLiteral("updateMask.fieldPaths"), QUrl::FullyDecoded);
  }
  auto merged = mergeUpdate(existing ? &existing->fields : nullptr, fields, mask);
  if (const auto* error = std::get_if<QString>(&merged)) return invalid(*error);
  const Json& after = std::get<Json>(merged);
  if (!rules_->canWrite(uid, collection, id, existing ? &existing->fields : nullptr, after)) {
    return permissionDenied();
  }
  std::optional<bool> exists;
  std::optional<QString> updateTime;
  if (request.query.hasQueryItem(QStringLiteral("currentDocument.exists"))) {
    exists = request.query.queryItemValue(QStringLiteral("currentDocument.exists")) == QLatin1String("true");
  }
  if (request.query.hasQueryItem(QStringLiteral("currentDocument.updateTime"))) {
    updateTime =
        request.query.queryItemValue(QStringLiteral("currentDocument.updateTime"), QUrl::FullyDecoded);
  }
  if (const auto refused = preconditionRefusal(exists, updateTime, existing)) return *refused;
  std::string storedForm;
  if (const auto tooBig = sizeRefusal(collection, id, after, &storedForm)) return *tooBig;
  const qint64 stamp = nextStampUs();
  StoredDocument doc{collection, id, after, existing ? existing->createTimeUs : stamp, stamp};
  if (!docs_->put(doc, std::move(storedForm))) return storeFailed();
  return reply::json(200, documentJson(doc, doc.fields));
}

HttpReply LocalCloudBackend::runQuery(const QString& uid, const Json& body) {
  const Json query = body.value("structuredQuery", Json::object());
  const Json from = query.value("from", Json::array());
  if (!from.is_array() || from.size() != 1 || !from[0].contains("collectionId")) {
    return invalid(QStringLiteral("Exactly one collection is queried"));
  }
  const QString collection = QString::fromStdString(from[0].value("collectionId", ""));
  QString filterField;
  Json filterValue;
  bool equality = false;
  if (query.contains("where")) {
    const Json& where = query["where"];
    if (!where.contains("fieldFilter")) return invalid(QStringLiteral("Only a field filter is served"));
    const Json& f = where["fieldFilter"];
    if (f.value("op", "") != "EQUAL") return invalid(QStringLiteral("Only the EQUAL operator is served"));
    filterField = QString::fromStdString(f.value("field", Json::object()).value("fieldPath", ""));
    filterValue = f.value("value", Json());
    if (!document_values::isValid(filterValue)) return invalid(QStringLiteral("Bad filter value"));
    equality = true;
  }
  const Json orderBy = query.value("orderBy", Json::array());
  // A malformed query is refused as such before the rules see it, as the hosted service does.
  if (!orderBy.is_array()) return invalid(QStringLiteral("orderBy must be a list"));
  for (const auto& order : orderBy) {
    if (!order.is_object() || !order.value("field", Json()).is_object())
      return invalid(QStringLiteral("Bad order"));
  }
  if (query.contains("limit")) {
    const Json& l = query["limit"];
    if (!l.is_number_integer() && !(l.is_object() && l.value("value", Json()).is_number_integer())) {
      return invalid(QStringLiteral("Bad limit"));
    }
  }
  const auto filterText = equality ? document_values::stringOf(filterValue) : std::nullopt;
  if (!rules_->canQuery(uid, collection, filterField, filterText)) return permissionDenied();

  long long limit = 0;
  if (query.contains("limit")) {
    const Json& l = query["limit"];
    limit = l.is_object() ? l.value("value", 0LL) : (l.is_number_integer() ? l.get<long long>() : 0);
  }
  std::optional<std::string> orderKey;
  bool descending = false;
  if (!orderBy.empty()) {
    orderKey = orderBy[0].value("field", Json::object()).value("fieldPath", "");
    descending = orderBy[0].value("direction", "ASCENDING") == "DESCENDING";
  }
  const std::string filterKey = filterField.toStdString();
  const auto matches = [&](const StoredDocument& doc) {
    if (equality &&
        (!doc.fields.contains(filterKey) || !document_values::equal(doc.fields[filterKey], filterValue))) {
      return false;
    }
    // Documents without the ordering field are not in the result.
    return !orderKey || doc.fields.contains(*orderKey);
  };

  // The candidates are picked from the values of the filtered and the ordering field alone, as the store
  // extracts them, and only the documents of the answer are read whole: a query with a limit holds at most
  // that many (twice as many again when the rules refuse some), whatever the collection holds.
  struct Candidate {
    QString id;
    Json orderValue;
    size_t keyGroup = 0;  // of the rows read in key order: those of one ordering key share one
  };
  const auto before = [&](const Candidate& a, const Candidate& b) {
    if (orderKey) {
      const int c = document_values::compare(a.orderValue, b.orderValue);
      if (c != 0) return descending ? c > 0 : c < 0;
    }
    return a.id < b.id;
  };
  QStringList extracted;
  if (equality) extracted << filterField;
  if (orderKey) extracted << QString::fromStdString(*orderKey);
  const auto indexed =
      filterText ? std::optional(std::pair(filterField, QString::fromStdString(*filterText))) : std::nullopt;
  std::vector<StoredDocument> answer;
  for (size_t capacity = limit > 0 ? size_t(limit) : SIZE_MAX;; capacity = capacity * 2) {
    std::vector<Candidate> picked;  // a heap whose top is the last candidate kept, when ordered
    bool dropped = false;           // a candidate fell off the end
    const auto offer = [&](Candidate c) {
      if (!orderKey) {
        if (picked.size() == capacity) {
          dropped = true;
          return false;  // in id order: the rest can only come later
        }
        picked.push_back(std::move(c));
        return true;
      }
      picked.push_back(std::move(c));
      std::push_heap(picked.begin(), picked.end(), before);
      if (picked.size() > capacity) {
        std::pop_heap(picked.begin(), picked.end(), before);
        picked.pop_back();
        dropped = true;
      }
      return true;
    };
    const auto visit = [&](const QString& id, const std::vector<std::optional<std::string>>& values) {
      size_t at = 0;
      if (equality) {
        const auto& text = values[at++];
        if (!text || !document_values::equal(Json::parse(*text, nullptr, false), filterValue)) return true;
      }
      Candidate c{id, Json()};
      if (orderKey) {
        if (!values[at]) return true;
        c.orderValue = Json::parse(*values[at], nullptr, false);
      }
      return offer(std::move(c));
    };
    // An equality filter reads the documents whose value of the field may be the one asked for, an order
    // alone the documents in the order of their keys until a key lies past the last candidate kept: the
    // index of keys holds every document with the field, as the query's answer does.
    size_t keyGroup = 0;
    const auto visitOrdered = [&](const QString& id, const std::string& value, bool newKey) {
      if (newKey) ++keyGroup;
      if (picked.size() == capacity && keyGroup > picked.front().keyGroup) {
        dropped = true;
        return false;
      }
      return offer({id, Json::parse(value, nullptr, false), keyGroup});
    };
    const bool scanned =
        (equality && docs_->scanEqual(collection, extracted, filterField, filterValue, visit)) ||
        (!equality && orderKey &&
         docs_->scanOrdered(collection, QString::fromStdString(*orderKey), descending, visitOrdered)) ||
        docs_->scan(collection, extracted, indexed, visit);
    if (!scanned) {
      // A field path the store cannot extract: every document is read.
      for (auto& doc : indexed ? docs_->withString(collection, indexed->first, indexed->second)
                               : docs_->list(collection)) {
        if (!matches(doc)) continue;
        if (!offer({doc.id, orderKey ? doc.fields[*orderKey] : Json()})) break;
      }
    }
    std::sort(picked.begin(), picked.end(), before);
    answer.clear();
    bool refused = false;
    for (const auto& c : picked) {
      auto doc = docs_->get(collection, c.id);
      if (!doc || !matches(*doc)) continue;
      if (!rules_->canRead(uid, collection, doc->id, &doc->fields)) {
        refused = true;
        continue;
      }
      answer.push_back(std::move(*doc));
    }
    if (!refused || !dropped || answer.size() >= capacity) break;
  }
  if (limit > 0 && answer.size() > size_t(limit)) answer.resize(size_t(limit));
  const std::string readTime = reply::rfc3339(nowMs() * 1000).toStdString();
  Json out = Json::array();
  for (const auto& doc : answer) {
    out.push_back({{"document", documentJson(doc, doc.fields)}, {"readTime", readTime}});
  }
  if (out.empty()) out.push_back({{"readTime", readTime}});
  return reply::json(200, out);
}

HttpReply LocalCloudBackend::commit(const QString& uid, const Json& body) {
  const Json writes = body.value("writes", Json::array());
  if (!writes.is_array()) return invalid(QStringLiteral("writes must be a list"));
  if (writes.size() > kMaxCommitWrites) {
    return invalid(QStringLiteral("A maximum of %1 writes is allowed per request").arg(kMaxCommitWrites));
  }
  if (const auto conflict = transformConflict(writes)) return invalid(*conflict);
  const QString prefix = QStringLiteral("projects/%1/databases/(default)/documents/").arg(config_.projectId);
  // What the writes will make the store read and rewrite, from the stored sizes alone: a commit past the
  // bound is refused before any document is read.
  qint64 plannedBytes = 0;
  for (const auto& write : writes) {
    const QString name = writtenDocument(write);
    const QStringList parts =
        name.startsWith(prefix) ? name.mid(prefix.size()).split(QLatin1Char('/')) : QStringList();
    if (parts.size() != 2) continue;  // refused as such below
    const qint64 stored = docs_->storedBytes(parts[0], parts[1]).value_or(0);
    // A write without a mask replaces the document; any other keeps what it does not name.
    const bool keepsFields = !write.contains("update") || write.contains("updateMask");
    plannedBytes += stored + (keepsFields ? stored : 0);
  }
  if (plannedBytes > kMaxCommitStoredBytes)
    return invalid(QStringLiteral("The writes of this request are too large together"));
  QSqlDatabase db = QSqlDatabase::database(connectionName_);
  if (!db.transaction()) return storeFailed();
  const auto refuse = [&db](HttpReply r) {
    db.rollback();
    return r;
  };
  Json results = Json::array();
  const qint64 stamp = nextStampUs();
  const qint64 storedBytesBefore = docs_->bytesRead() + docs_->bytesWritten();
  for (const auto& write : writes) {
    if (docs_->bytesRead() + docs_->bytesWritten() - storedBytesBefore > kMaxCommitStoredBytes)
      return refuse(invalid(QStringLiteral("The writes of this request are too large together")));
    const bool isUpdate = write.contains("update");
    if (!isUpdate && !write.contains("transform"))
      return refuse(invalid(QStringLiteral("Only update and transform writes are served")));
    std::optional<bool> exists;
    std::optional<QString> updateTime;
    if (write.contains("currentDocument")) {
      const Json& precondition = write["currentDocument"];
      if (!precondition.is_object()) return refuse(invalid(QStringLiteral("Bad precondition")));
      if (precondition.contains("exists") && precondition["exists"].is_boolean())
        exists = precondition["exists"].get<bool>();
      if (precondition.contains("updateTime") && precondition["updateTime"].is_string()) {
        updateTime = QString::fromStdString(precondition["updateTime"].get<std::string>());
      }
    }
    const QString name = writtenDocument(write);
    if (!name.startsWith(prefix))
      return refuse(invalid(QStringLiteral("Document outside this database: ") + name));
    const QStringList parts = name.mid(prefix.size()).split(QLatin1Char('/'));
    if (parts.size() != 2 || !validSegment(parts[0]) || !validSegment(parts[1])) {
      return refuse(invalid(QStringLiteral("Bad document name")));
    }
    // A write on a missing document creates it.
    const auto existing = docs_->get(parts[0], parts[1]);
    Json fields = existing ? existing->fields : Json::object();
    Json fieldTransforms;
    if (isUpdate) {
      const Json update = write["update"].value("fields", Json::object());
      if (const auto bad = badFields(update)) return refuse(invalid(*bad));
      std::optional<QStringList> mask;
      if (write.contains("updateMask")) {
        mask = QStringList();
        for (const auto& path : write["updateMask"].value("fieldPaths", Json::array())) {
          if (path.is_string()) mask->push_back(QString::fromStdString(path.get<std::string>()));
        }
      }
      auto merged = mergeUpdate(existing ? &existing->fields : nullptr, update, mask);
      if (const auto* error = std::get_if<QString>(&merged)) return refuse(invalid(*error));
      fields = std::get<Json>(merged);
      fieldTransforms = write.value("updateTransforms", Json::array());
    } else {
      fieldTransforms = write["transform"].value("fieldTransforms", Json::array());
    }
    if (!fieldTransforms.is_array()) return refuse(invalid(QStringLiteral("Bad field transforms")));
    Json transformResults = Json::array();
    if (fieldTransforms.size() > kMaxFieldTransforms) {
      return refuse(invalid(QStringLiteral("A maximum of %1 field transforms is allowed on a document in a "
                                           "request")
                                .arg(kMaxFieldTransforms)));
    }
    std::set<QString> transformedFields;
    for (const auto& ft : fieldTransforms) {
      const auto field = topLevelField(QString::fromStdString(ft.value("fieldPath", "")));
      const bool append = ft.contains("appendMissingElements");
      if (!field || (!append && !ft.contains("removeAllFromArray"))) {
        return refuse(
            invalid(QStringLiteral("Only appendMissingElements and removeAllFromArray are served")));
      }
      // The hosted service need not take a second transform of a field in one write: refused here, so no
      // client comes to rely on it.
      if (!transformedFields.insert(*field).second) {
        return refuse(invalid(QStringLiteral("A field is transformed twice in one write: ") + *field));
      }
      const Json elements =
          ft[append ? "appendMissingElements" : "removeAllFromArray"].value("values", Json::array());
      for (const auto& e : elements) {
        if (!document_values::isValid(e) || (e.is_object() && e.contains("arrayValue"))) {
          return refuse(invalid(QStringLiteral("Bad array element")));
        }
      }
      const std::string key = field->toStdString();
      Json values = arrayValues(fields, key);
      // Hashed look-ups (keyed, so no chosen elements share a bucket): the work grows with the lengths of the
      // list and the elements, not their product.
      if (append) {
        std::unordered_set<std::string, cloud_terms::KeyedHash> present;
        for (const auto& v : values) present.insert(document_values::equalityKey(v));
        for (const auto& e : elements) {
          if (present.insert(document_values::equalityKey(e)).second) values.push_back(e);
        }
      } else {
        std::unordered_set<std::string, cloud_terms::KeyedHash> removed;
        for (const auto& e : elements) removed.insert(document_values::equalityKey(e));
        Json kept = Json::array();
        for (auto& v : values) {
          if (!removed.count(document_values::equalityKey(v))) kept.push_back(std::move(v));
        }
        values = std::move(kept);
      }
      fields[key] = {{"arrayValue", values.empty() ? Json::object() : Json{{"values", values}}}};
      transformResults.push_back({{"nullValue", nullptr}});
    }
    // The rules see the write whole, its update and transforms together, as the hosted service runs them.
    if (!rules_->canWrite(uid, parts[0], parts[1], existing ? &existing->fields : nullptr, fields)) {
      return refuse(permissionDenied());
    }
    if (const auto refused = preconditionRefusal(exists, updateTime, existing)) return refuse(*refused);
    std::string storedForm;
    if (const auto tooBig = sizeRefusal(parts[0], parts[1], fields, &storedForm)) return refuse(*tooBig);
    if (!docs_->put({parts[0], parts[1], fields, existing ? existing->createTimeUs : stamp, stamp},
                    std::move(storedForm))) {
      return refuse(storeFailed());
    }
    Json result = {{"updateTime", reply::rfc3339(stamp).toStdString()}};
    if (!transformResults.empty()) result["transformResults"] = transformResults;
    results.push_back(result);
  }
  if (!db.commit()) return refuse(storeFailed());
  return reply::json(200, {{"writeResults", results}, {"commitTime", reply::rfc3339(stamp).toStdString()}});
}

HttpReply LocalCloudBackend::deleteAccountFunction(const HttpRequest& request) {
  const auto functionError = [](int status, const char* grpc, const char* message) {
    return reply::json(status, {{"error", {{"status", grpc}, {"message", message}}}});
  };
  if (request.method != "POST") return functionError(405, "INVALID_ARGUMENT", "POST only");
  const QString uid = callerUid(request);
  if (uid.isEmpty())
    return functionError(401, "UNAUTHENTICATED", "The function must be called while signed in.");
  const Json body = Json::parse(request.body.toStdString(), nullptr, false);
  if (!body.is_object() || !body.contains("data"))
    return functionError(400, "INVALID_ARGUMENT", "Bad request");

  QSqlDatabase db = QSqlDatabase::database(connectionName_);
  if (!db.transaction()) return functionError(500, "INTERNAL", "The account could not be deleted.");
  bool stored = true;
  // Everything that belongs to the account goes, and the account leaves the other accounts' sharing lists.
  for (const char* collection : {"users", "user_subscriptions", "user_notifications", "user_reports"}) {
    stored = docs_->remove(QLatin1String(collection), uid) && stored;
  }
  // Its look-ups by e-mail, of every address it had (another account may hold one of them since).
  for (const auto& entry : docs_->withString(QStringLiteral("user_emails"), QStringLiteral("id"), uid))
    stored = docs_->remove(entry.collection, entry.id) && stored;
  for (const QString& collection : AccessRules::ownedByUserId()) {
    for (const auto& report : docs_->withString(collection, QStringLiteral("userId"), uid))
      stored = docs_->remove(report.collection, report.id) && stored;
  }
  const qint64 stamp = nextStampUs();
  for (auto doc : docs_->list(QStringLiteral("user_subscriptions"))) {
    bool changed = false;
    for (const char* field : {"authorizations", "authorizationsGiven"}) {
      Json values = arrayValues(doc.fields, field);
      Json kept = Json::array();
      for (const auto& v : values) {
        const auto id = document_values::stringOf(
            v.value("mapValue", Json::object()).value("fields", Json::object()).value("id", Json()));
        if (id && QString::fromStdString(*id) == uid)
          changed = true;
        else
          kept.push_back(v);
      }
      if (doc.fields.contains(field))
        doc.fields[field] = {{"arrayValue", kept.empty() ? Json::object() : Json{{"values", kept}}}};
    }
    if (changed) {
      doc.updateTimeUs = stamp;
      stored = docs_->put(doc) && stored;
    }
  }
  stored = accounts_->remove(uid) && stored;
  if (!stored || !db.commit()) {
    db.rollback();
    return functionError(500, "INTERNAL", "The account could not be deleted.");
  }
  return reply::json(200, {{"result", Json::object()}});
}

}  // namespace quorvel::local_cloud
