/*
 * Reads and writes the documents of a hosted document database over its REST interface, for the
 * account that was signed in when the client was made. A call checks its input, builds a URL and a
 * JSON body and gives them to send(), which adds the ID token and tries once more after a 401. A
 * reply that has to be read goes through readReply(), which runs the decoding on a reader thread
 * and brings back small values or an exception. Both look at the sign-in again after they were
 * suspended, so an answer for an account that has left reaches no caller. Array edits that both
 * remove and add are a read and a guarded commit, repeated when the document changed in between,
 * and the listener at the end polls one document and signals when its update time differs.
 */
#include "cloud/document_client.h"

#include "cloud/cloud_errors.h"
#include "cloud/document_value_codec.h"
#include "cloud/identity_client.h"
#include "cloud_terms/bounds.h"
#include "cloud_terms/document_size.h"
#include "quorvel_async/scheduler.h"
#include "zorp_exception/errors.h"

#include <QRegularExpression>
#include <QSet>
#include <QUrlQuery>

#include <algorithm>

namespace quorvel::cloud {

using Json = nlohmann::ordered_json;

namespace {

// The request bodies are built outside the coroutines: GCC 12 mishandles braced JSON temporaries in them.
Json patchBody(const Json& map) { return Json::object({{"fields", DocumentValueCodec::encodeFields(map)}}); }

QList<QPair<QByteArray, QByteArray>> jsonHeaders() { return {{"Content-Type", "application/json"}}; }

Json queryBody(const Json& structuredQuery) { return Json::object({{"structuredQuery", structuredQuery}}); }

Json fromCollection(const QString& collection) {
  return Json::array({Json::object({{"collectionId", collection.toStdString()}})});
}

// `value` comes in plain and is encoded to its typed form here, while `field` is taken as a field
// path already. A `limit` of 0 or less sends no limit at all.
Json equalityQuery(const QString& collection, const QString& field, const Json& value, int limit) {
  Json query = Json::object();
  query["from"] = fromCollection(collection);
  query["where"] = Json::object(
      {{"fieldFilter", Json::object({{"field", Json::object({{"fieldPath", field.toStdString()}})},
                                     {"op", "EQUAL"},
                                     {"value", DocumentValueCodec::encodeValue(value)}})}});
  if (limit > 0) query["limit"] = limit;
  return query;
}

// The database leaves documents that lack `field` out of an ordered query, so the result can be
// shorter than the collection.
Json orderedQuery(const QString& collection, const QString& field, bool ascending) {
  Json query = Json::object();
  query["from"] = fromCollection(collection);
  query["orderBy"] = Json::array({Json::object({{"field", Json::object({{"fieldPath", field.toStdString()}})},
                                                {"direction", ascending ? "ASCENDING" : "DESCENDING"}})});
  return query;
}

// A commit of one write whose only transform is `kind` of `values` on the array `field`; its empty update
// mask leaves the other fields alone and creates a missing document.
Json arrayTransformCommit(const QString& documentName, const QString& field, const char* kind,
                          const Json& values) {
  // `values` are typed already and go in unencoded, e.g. {"fieldPath": "tags",
  // "appendMissingElements": {"values": [{"stringValue": "a"}]}}.
  Json transform = Json::object();
  transform["fieldPath"] = field.toStdString();
  transform[kind]["values"] = values;
  Json write = Json::object();
  write["update"]["name"] = documentName.toStdString();
  write["update"]["fields"] = Json::object();
  write["updateMask"]["fieldPaths"] = Json::array();
  write["updateTransforms"] = Json::array({std::move(transform)});
  Json body = Json::object();
  body["writes"] = Json::array({std::move(write)});
  return body;
}

// A field's name as a field path: names of other than letters, digits and "_" are quoted.
QString fieldPath(QString field) {
  // Unquoted, `a.b` would mean field b inside the map a; quoted, it is one field whose name holds
  // a dot. `due-date` likewise needs the quotes, while `due_date` passes as it is.
  static const QRegularExpression plain(QStringLiteral("^[A-Za-z_][A-Za-z_0-9]*$"));
  if (plain.match(field).hasMatch()) return field;
  return QLatin1Char('`') + field.replace(QLatin1Char('`'), QStringLiteral("\\`")) + QLatin1Char('`');
}

// A commit of one write that replaces the array `field` with `values` (plain), only when the document is
// still as it was read: its update time, or for a document that was missing, that it still is.
Json guardedArrayCommit(const QString& documentName, const QString& field, const Json& values,
                        const QString& updateTime) {
  Json write = Json::object();
  write["update"]["name"] = documentName.toStdString();
  // The key in `fields` is the bare name but the mask takes a path, so only the mask entry is
  // quoted. A mask entry that matched no key would delete the field instead of setting it.
  write["update"]["fields"][field.toStdString()] = DocumentValueCodec::encodeValue(values);
  write["updateMask"]["fieldPaths"] = Json::array({fieldPath(field).toStdString()});
  // An empty update time stands for "the document was missing when read", so a caller that did
  // read one must pass its time on.
  if (updateTime.isEmpty())
    write["currentDocument"]["exists"] = false;
  else
    write["currentDocument"]["updateTime"] = updateTime.toStdString();
  Json body = Json::object();
  body["writes"] = Json::array({std::move(write)});
  return body;
}

// The commit writes that do what DocumentClient::update does for each: its top-level fields named in
// the mask.
Json updateWrites(const std::vector<DocumentUpdate>& updates,
                  const std::function<QString(const QString&, const QString&)>& nameOf) {
  Json writes = Json::array();
  for (const DocumentUpdate& u : updates) {
    // Every update is checked while the list is built, so one bad id or empty map throws before
    // anything has been sent.
    validateDocumentId(u.id);
    if (!u.map.is_object() || u.map.empty()) throw zorp::ArgumentError("A document update names no field");
    Json write = Json::object();
    // The assignment replaces the whole `update` object, so the name has to be added after it.
    write["update"] = patchBody(u.map);
    write["update"]["name"] = nameOf(u.collection, u.id).toStdString();
    Json paths = Json::array();
    // Only top-level names go in the mask, so a map value replaces the stored map whole: {"a":
    // {"b": 1}} gives the mask ["a"], and other keys stored under `a` are gone afterwards.
    for (auto it = u.map.begin(); it != u.map.end(); ++it)
      paths.push_back(fieldPath(QString::fromStdString(it.key())).toStdString());
    write["updateMask"]["fieldPaths"] = std::move(paths);
    writes.push_back(std::move(write));
  }
  return writes;
}

// The refusals of a guarded write whose document changed since it was read: FAILED_PRECONDITION (another
// update time), ALREADY_EXISTS (made meanwhile) and NOT_FOUND (gone meanwhile).
bool changedMeanwhile(int grpcCode) { return grpcCode == 9 || grpcCode == 6 || grpcCode == 5; }

// ordered_json compares objects in key order, plain json keeps its keys sorted. Through this,
// {"b": 1, "a": 2} and {"a": 2, "b": 1} become equal.
nlohmann::json plainOf(const Json& j) { return nlohmann::json::parse(j.dump()); }

// Whether a document's typed fields could be one the database keeps: at most kMaxDocumentFields fields (of
// the document and of every map in it, at every depth) and, each value counting a byte at least, at most
// kMaxDocumentBytes values. A reply past that is no document of the database's, and what it would decode
// to would cost the thread that takes it as much as the reply.
bool couldBeStored(const Json& typedFields) {
  // Something other than an object has no fields to count; it is left to the decoding.
  if (!typedFields.is_object()) return true;
  std::int64_t fields = std::int64_t(typedFields.size());
  std::int64_t values = 0;
  // Containers still to be looked into wait on this list instead of the call stack, so the nesting
  // of a reply costs no recursion here. The pointers stay valid because the tree is not changed
  // meanwhile.
  std::vector<const Json*> left;
  // Counts a container's members before it lists them, so one that is too large is refused before
  // its pointers take memory.
  const auto take = [&](const Json& container) {
    values += std::int64_t(container.size());
    if (values > kMaxDocumentBytes) return false;
    for (const auto& member : container) left.push_back(&member);
    return true;
  };
  if (!take(typedFields)) return false;
  while (!left.empty()) {
    const Json& value = *left.back();
    left.pop_back();
    // A typed value is an object with exactly one member, its kind. Anything else has been counted
    // as one value by its container and is not entered.
    if (!value.is_object() || value.size() != 1) continue;
    const auto typed = value.begin();
    const std::string& kind = typed.key();
    const Json& inner = typed.value();
    if (!inner.is_object()) continue;
    if (kind == "mapValue") {
      const auto it = inner.find("fields");
      if (it == inner.end() || !it->is_object()) continue;
      // For {"a": {"mapValue": {"fields": {"b": .., "c": ..}}}} the count goes from 1 to 3: `a`
      // itself and the two inside it. Array elements add to `values` but not to `fields`.
      fields += std::int64_t(it->size());
      if (fields > kMaxDocumentFields || !take(*it)) return false;
    } else if (kind == "arrayValue") {
      const auto it = inner.find("values");
      if (it != inner.end() && it->is_array() && !take(*it)) return false;
    }
  }
  // A document without any nested map has not had its field count tested until here.
  return fields <= kMaxDocumentFields;
}

// The typed values of `removed` that equal no value of `added` (maps compared without their key order, as
// the database does).
Json removedOnly(const Json& removed, const Json& added) {
  // With removed [a, b] and added [b, c] the result is [a]: b is wanted afterwards and must not be
  // taken out. The result keeps the typed form and the order of `removed`.
  std::vector<nlohmann::json> kept;
  for (const auto& a : added) kept.push_back(nlohmann::json::parse(a.dump()));
  Json out = Json::array();
  for (const auto& r : removed) {
    const nlohmann::json plain = nlohmann::json::parse(r.dump());
    if (std::find(kept.begin(), kept.end(), plain) == kept.end()) out.push_back(r);
  }
  return out;
}

}  // namespace

// Throws before a write is sent. The field count is tested first, so a document past both bounds
// is reported for its fields, and the document's name counts toward its size.
void checkDocumentBounds(const QString& documentName, const Json& typedFields) {
  namespace values = quorvel::cloud_terms::document_size;
  // Counted as the embedded back end counts them, which is as the hosted database does.
  const nlohmann::json fields(typedFields);
  if (const auto count = values::fieldCount(fields); count > kMaxDocumentFields) {
    throw DocumentBoundError(DocumentBoundError::Bound::fields, count, kMaxDocumentFields,
                             documentName.toStdString());
  }
  if (const auto size = values::documentSize(documentName.toStdString(), fields); size > kMaxDocumentBytes) {
    throw DocumentBoundError(DocumentBoundError::Bound::bytes, size, kMaxDocumentBytes,
                             documentName.toStdString());
  }
}

// Guards both the URL path and the resource names built from an id: a slash would address
// something deeper, and "." or ".." can be resolved away as path segments. The length is measured
// in UTF-8 bytes, so an "é" counts as two.
void validateDocumentId(const QString& id) {
  // The length test keeps the two ends from sharing characters: "___" starts and ends with "__"
  // but is no reserved name, while "____" is.
  const bool reserved =
      id.size() >= 4 && id.startsWith(QLatin1String("__")) && id.endsWith(QLatin1String("__"));
  if (id.isEmpty() || id == QLatin1String("N/A") || id == QLatin1String(".") || id == QLatin1String("..") ||
      id.contains(QLatin1Char('/')) || reserved || id.toUtf8().size() > cloud_terms::bounds::kMaxNameBytes) {
    throw zorp::ArgumentError("Not a document id: '" + id.toStdString() + "'");
  }
}

// The account is noted once, here. A client made while nobody is signed in keeps an empty uid_,
// and checkSignIn() then compares no account.
DocumentClient::DocumentClient(CloudSettings settings, IdentityClient& identity, Scheduler& scheduler,
                               CloudHttp& http)
    : settings_(std::move(settings)), identity_(identity), scheduler_(scheduler), http_(http) {
  if (const auto& user = identity_.currentUser()) uid_ = user->uid;
}

// Throws once the client is retired, or when the account it was made for is no longer the current
// one. For a client made for u1 that covers a plain sign-out as well as u2 having signed in since.
// It has to be called after a suspension, because the account can change during one.
void DocumentClient::checkSignIn() const {
  const auto& user = identity_.currentUser();
  if (retired_ || (!uid_.isEmpty() && (!user || user->uid != uid_))) {
    throw zorp::GrpcError(kEndedSignInCode, "The sign-in this call was made for has ended");
  }
}

// The resource name as it stands inside request bodies: no host and no API version, unlike
// documentUrl().
QString DocumentClient::documentName(const QString& collection, const QString& id) const {
  return QStringLiteral("projects/%1/databases/(default)/documents/%2/%3")
      .arg(settings_.projectId, collection, id);
}

QString DocumentClient::documentsBase(const char* version) const {
  return settings_.firestoreHost + QLatin1Char('/') + QLatin1String(version) +
         QStringLiteral("/projects/%1/databases/(default)/documents").arg(settings_.projectId);
}

QUrl DocumentClient::documentUrl(const QString& collection, const QString& id) const {
  QUrl url(documentsBase());
  // setPath() takes decoded text and encodes what a path cannot hold, so an id like "a?b" stays in
  // the path instead of starting a query.
  url.setPath(url.path() + QLatin1Char('/') + collection + QLatin1Char('/') + id);
  return url;
}

// Gives back whatever answer came, failures included; judging the status is up to the caller. It
// throws only when the sign-in has ended or a step it awaits throws.
QCoro::Task<HttpResult> DocumentClient::send(QByteArray method, QUrl url, QByteArray body) {
  // Each call holds the client (when it is shared-owned) so that it outlives every suspension.
  const std::shared_ptr<DocumentClient> keep = weak_from_this().lock();
  checkSignIn();
  // Decided once per call: with no tokens the request goes out without an Authorization header,
  // and a 401 is then final.
  const bool signedIn = identity_.tokens().has_value();
  for (int attempt = 0;; ++attempt) {
    QList<QPair<QByteArray, QByteArray>> headers = jsonHeaders();
    if (signedIn) {
      // The argument is false in the first round and true in the one after a 401, which asks for a
      // renewed token. A second 401 finds attempt at 1 and is returned.
      const QString token = co_await identity_.idToken(attempt > 0);
      checkSignIn();  // signed out, or another account in, while the token was renewed
      headers.push_back(qMakePair(QByteArrayLiteral("Authorization"), "Bearer " + token.toUtf8()));
    }
    // The arguments are copied rather than moved, since a second round sends them again. The body
    // stays unparsed for readReply().
    HttpResult result = co_await http_.sendRaw(method, url, body, headers);
    // A reply that comes back after the sign-out belongs to nobody here.
    checkSignIn();
    // An ID token the service calls expired is renewed once (clock skew, a revoked session).
    if (result.status == 401 && signedIn && attempt == 0) continue;
    co_return result;
  }
}

// `read` runs on a reader thread, so it may hold values only and must not touch this client. No
// reference to the client is kept here: the operations that call this hold one in their own frames
// until it is back.
template <typename T>
QCoro::Task<T> DocumentClient::readReply(HttpResult result, std::function<T(const Json&)> read) {
  if (result.status == 0) throwDatabaseError(result);  // no answer, nothing to read
  // Failures too are read there: the error is made of the reply's tree, which is freed with it.
  std::function<T(HttpResult&)> reading = [read = std::move(read)](HttpResult& reply) {
    if (!reply.isSuccess()) throwDatabaseError(reply);
    const Json parsed = takeReplyJson(reply);
    return read(parsed);
  };
  std::optional<T> made;
  // The failure is held back so that the sign-in check comes first. If the account left while the
  // reply was being read, the caller gets the ended sign-in rather than an error or a document of
  // the former account.
  std::exception_ptr failed;
  try {
    made = co_await http_.read(std::move(result), std::move(reading));
  } catch (...) {
    failed = std::current_exception();
  }
  checkSignIn();
  if (failed) std::rethrow_exception(failed);
  // No value and no exception means that the HTTP client was stopped before the reading was done;
  // 14 is gRPC's UNAVAILABLE.
  if (!made) throw zorp::GrpcError(14, "The reply was dropped unread: the HTTP client stopped");
  co_return std::move(*made);
}

QCoro::Task<void> DocumentClient::checkReply(HttpResult result) {
  if (result.isSuccess()) co_return;  // its body is not read
  // Serves only to give readReply() a type: the result is a failure here, and readReply() throws
  // for it before this would be called.
  std::function<bool(const Json&)> none = [](const Json&) { return true; };
  co_await readReply(std::move(result), std::move(none));
}

// Runs on a reader thread, so it uses the reply alone and nothing of the client.
CloudDocument DocumentClient::readDocument(const Json& doc) {
  // The database leaves `fields` out of a document that has none.
  static const Json kNoFields = Json::object();
  const auto found = doc.find("fields");
  const Json& fields = found == doc.end() ? kNoFields : *found;
  // Has to come before decodeFields(), which would otherwise build the oversized value first.
  if (!couldBeStored(fields))
    throw zorp::GrpcError(13, "The database's reply holds a document past the database's bounds");
  CloudDocument out;
  const QString name = QString::fromStdString(doc.value("name", ""));
  // The id is the last segment: "projects/p/databases/(default)/documents/users/u1" gives "u1".
  out.id = name.section(QLatin1Char('/'), -1);
  out.data = DocumentValueCodec::decodeFields(fields);
  out.updateTime = QString::fromStdString(doc.value("updateTime", ""));
  return out;
}

// A missing document ends in an exception, not in an empty result; editArray() recognises it by
// code 5.
QCoro::Task<CloudDocument> DocumentClient::getDocument(QString collection, QString id) {
  const std::shared_ptr<DocumentClient> keep = weak_from_this().lock();
  validateDocumentId(id);
  const QUrl url = documentUrl(collection, id);
  HttpResult result = co_await send("GET", url, {});
  // The reply's tree goes with the reading, on a reader: a large one costs this thread nothing.
  std::function<CloudDocument(const Json&)> read = [](const Json& doc) {
    if (!doc.is_object()) throw zorp::GrpcError(13, "The database's reply is not JSON");
    return readDocument(doc);
  };
  co_return co_await readReply(std::move(result), std::move(read));
}

QCoro::Task<Json> DocumentClient::get(QString collection, QString id) {
  const std::shared_ptr<DocumentClient> keep = weak_from_this().lock();
  const CloudDocument doc = co_await getDocument(std::move(collection), std::move(id));
  co_return doc.data;
}

// Sets no condition on the document, so a missing one is created. The arguments move straight into
// patch()'s frame, which owns them across its suspensions.
QCoro::Task<void> DocumentClient::update(QString collection, QString id, Json map) {
  return patch(std::move(collection), std::move(id), std::move(map), false);
}

QCoro::Task<void> DocumentClient::create(QString collection, QString id, Json map) {
  return patch(std::move(collection), std::move(id), std::move(map), true);
}

// The codes with which a create() can be refused because the document is there: 6 is
// ALREADY_EXISTS, 9 is FAILED_PRECONDITION.
bool DocumentClient::isAlreadyStored(int grpcCode) { return grpcCode == 6 || grpcCode == 9; }

QCoro::Task<void> DocumentClient::patch(QString collection, QString id, Json map, bool onlyNew) {
  const std::shared_ptr<DocumentClient> keep = weak_from_this().lock();
  validateDocumentId(id);
  if (!map.is_object()) throw zorp::TypeError("A document update is a map");
  // Without a field there would be no mask, and a PATCH without a mask replaces the whole
  // document.
  if (map.empty()) throw zorp::ArgumentError("A document update names no field");
  QUrl url = documentUrl(collection, id);
  QUrlQuery q;
  for (auto it = map.begin(); it != map.end(); ++it) {
    const QString field = fieldPath(QString::fromStdString(it.key()));
    // QUrlQuery leaves characters such as "+" as they are, so the path is encoded beforehand: the
    // field "a+b" is sent as %60a%2Bb%60. The parameter is repeated for each field.
    q.addQueryItem(QStringLiteral("updateMask.fieldPaths"),
                   QString::fromUtf8(QUrl::toPercentEncoding(field)));
  }
  if (onlyNew) q.addQueryItem(QStringLiteral("currentDocument.exists"), QStringLiteral("false"));
  url.setQuery(q);
  const Json body = patchBody(map);
  checkDocumentBounds(documentName(collection, id), body["fields"]);
  HttpResult result = co_await send("PATCH", url, QByteArray::fromStdString(body.dump()));
  co_await checkReply(std::move(result));
}

QCoro::Task<void> DocumentClient::remove(QString collection, QString id) {
  const std::shared_ptr<DocumentClient> keep = weak_from_this().lock();
  validateDocumentId(id);
  const QUrl url = documentUrl(collection, id);
  // No condition goes along, so deleting a document that does not exist succeeds as well.
  HttpResult result = co_await send("DELETE", url, {});
  co_await checkReply(std::move(result));
}

// The collection is already named in the query's `from`; the parameter is not used. The callers
// keep the client alive while this is suspended.
QCoro::Task<std::vector<CloudDocument>> DocumentClient::runQuery(Json structuredQuery, QString collection) {
  (void)collection;
  const Json body = queryBody(structuredQuery);
  HttpResult result = co_await send("POST", QUrl(documentsBase() + QStringLiteral(":runQuery")),
                                    QByteArray::fromStdString(body.dump()));
  std::function<std::vector<CloudDocument>(const Json&)> read = [](const Json& rows) {
    if (!rows.is_array()) throw zorp::GrpcError(13, "The database's query reply is not a list");
    std::vector<CloudDocument> out;
    // Each element carries a document, or only a read time when nothing matched.
    for (const auto& row : rows) {
      if (row.is_object() && row.contains("document")) out.push_back(readDocument(row["document"]));
    }
    return out;
  };
  co_return co_await readReply(std::move(result), std::move(read));
}

QCoro::Task<std::vector<CloudDocument>> DocumentClient::queryEqual(QString collection, QString field,
                                                                   Json value, int limit) {
  const std::shared_ptr<DocumentClient> keep = weak_from_this().lock();
  Json query = equalityQuery(collection, field, value, limit);
  co_return co_await runQuery(std::move(query), collection);
}

QCoro::Task<std::vector<CloudDocument>> DocumentClient::queryOrdered(QString collection, QString field,
                                                                     bool ascending) {
  const std::shared_ptr<DocumentClient> keep = weak_from_this().lock();
  Json query = orderedQuery(collection, field, ascending);
  co_return co_await runQuery(std::move(query), collection);
}

// Follows the page tokens until a reply brings none. A failure on a later page throws, and the
// pages gathered so far are dropped.
QCoro::Task<std::vector<CloudDocument>> DocumentClient::list(QString collection) {
  const std::shared_ptr<DocumentClient> keep = weak_from_this().lock();
  std::vector<CloudDocument> out;
  QString pageToken;
  QSet<QString> seenTokens;
  do {
    QUrl url(documentsBase());
    url.setPath(url.path() + QLatin1Char('/') + collection);
    QUrlQuery q;
    q.addQueryItem(QStringLiteral("pageSize"), QStringLiteral("1024"));
    if (!pageToken.isEmpty())
      q.addQueryItem(QStringLiteral("pageToken"), QString::fromUtf8(QUrl::toPercentEncoding(pageToken)));
    url.setQuery(q);
    HttpResult result = co_await send("GET", url, {});
    using Page = std::pair<std::vector<CloudDocument>, std::string>;
    // Documents and next token leave the reader together, because the page's tree is freed there.
    std::function<Page(const Json&)> read = [](const Json& page) {
      if (!page.is_object()) throw zorp::GrpcError(13, "The database's list reply is not JSON");
      Page got;
      for (const auto& doc : page.value("documents", Json::array())) got.first.push_back(readDocument(doc));
      got.second = page.value("nextPageToken", std::string());
      return got;
    };
    Page page = co_await readReply(std::move(result), std::move(read));
    for (CloudDocument& doc : page.first) out.push_back(std::move(doc));
    pageToken = QString::fromStdString(page.second);
    // A token given twice would page forever.
    if (!pageToken.isEmpty()) {
      // Tokens "a", "b", "a" throw at the third reply; comparing with the previous token alone
      // would miss such a cycle.
      if (seenTokens.contains(pageToken)) throw zorp::GrpcError(13, "The database gave one page token twice");
      seenTokens.insert(pageToken);
    }
  } while (!pageToken.isEmpty());
  co_return out;
}

std::unique_ptr<DocumentListener> DocumentClient::listen(QString collection, QString id) {
  validateDocumentId(id);
  return std::make_unique<DocumentListener>(*this, std::move(collection), std::move(id),
                                            settings_.listenerIntervalMs, scheduler_);
}

// The writes of one commit take effect together or not at all, so a list past the maximum is
// refused, not split.
QCoro::Task<void> DocumentClient::commit(Json body) {
  const std::shared_ptr<DocumentClient> keep = weak_from_this().lock();
  const auto writes = body.find("writes");
  if (writes != body.end() && writes->is_array()) {
    if (writes->size() > size_t(kMaxCommitWrites)) {
      throw zorp::ArgumentError("A commit of " + std::to_string(writes->size()) + " writes; at most " +
                                std::to_string(kMaxCommitWrites) + " are taken");
    }
    // Only what a write brings is known here; the fields it leaves stored count too, at the database.
    for (const auto& write : *writes) {
      // Writes without an `update` object, such as deletes, bring no fields to measure.
      const auto update = write.find("update");
      if (update == write.end() || !update->is_object()) continue;
      checkDocumentBounds(QString::fromStdString(update->value("name", std::string())),
                          update->value("fields", Json::object()));
    }
  }
  HttpResult result = co_await send("POST", QUrl(documentsBase("v1beta1") + QStringLiteral(":commit")),
                                    QByteArray::fromStdString(body.dump()));
  co_await checkReply(std::move(result));
}

QCoro::Task<void> DocumentClient::commitUpdates(std::vector<DocumentUpdate> updates) {
  const std::shared_ptr<DocumentClient> keep = weak_from_this().lock();
  // An empty list is a success without a request.
  if (updates.empty()) co_return;
  Json body = Json::object();
  body["writes"] =
      updateWrites(updates, [this](const QString& c, const QString& i) { return documentName(c, i); });
  co_await commit(std::move(body));
}

// `removed` and `added` are typed values. When only one side is left, a transform does it in one
// commit without a read; with both, editArray() writes the finished array, so no reader sees the
// old values gone and the new ones not yet there.
QCoro::Task<void> DocumentClient::changeArray(QString collection, QString id, QString field, Json removed,
                                              Json added) {
  const std::shared_ptr<DocumentClient> keep = weak_from_this().lock();  // across both commits
  validateDocumentId(id);
  const QString name = documentName(collection, id);
  const Json gone = removedOnly(removed, added);
  if (gone.empty() || added.empty()) {
    if (gone.empty() && added.empty()) co_return;
    Json body = gone.empty() ? arrayTransformCommit(name, field, "appendMissingElements", added)
                             : arrayTransformCommit(name, field, "removeAllFromArray", gone);
    co_await commit(std::move(body));
    co_return;
  }
  std::vector<nlohmann::json> goneValues, addedValues;
  for (const auto& g : gone) goneValues.push_back(plainOf(g));
  for (const auto& a : added) addedValues.push_back(plainOf(a));
  // Holds copies because it runs again on a fresh array after each lost race. With current [a, b,
  // b], gone [a] and added [b, c] it gives [b, b, c]: each match of a gone value goes, duplicates
  // already stored stay.
  const ArrayEdit edit = [goneValues, addedValues, added](const Json& current) -> std::optional<Json> {
    Json out = Json::array();
    std::vector<nlohmann::json> kept;
    for (const auto& element : current) {
      // The stored elements are plain and the arguments typed, so the element is encoded before
      // the two are compared.
      const nlohmann::json typed = plainOf(DocumentValueCodec::encodeValue(element));
      if (std::find(goneValues.begin(), goneValues.end(), typed) != goneValues.end()) continue;
      out.push_back(element);
      kept.push_back(typed);
    }
    for (size_t i = 0; i < addedValues.size(); ++i) {
      if (std::find(kept.begin(), kept.end(), addedValues[i]) != kept.end()) continue;
      out.push_back(DocumentValueCodec::decodeValue(added[i]));
      // Noting the added value makes a repeat within `added` count as present: [c, c] appends one
      // c.
      kept.push_back(addedValues[i]);
    }
    return out;
  };
  co_await editArray(std::move(collection), std::move(id), std::move(field), edit);
}

QCoro::Task<std::optional<Json>> DocumentClient::editArray(QString collection, QString id, QString field,
                                                           ArrayEdit edit,
                                                           std::vector<DocumentUpdate> alongside) {
  const std::shared_ptr<DocumentClient> keep = weak_from_this().lock();  // across the reads and writes
  validateDocumentId(id);
  const QString name = documentName(collection, id);
  // Built once, ahead of the loop, so a bad update throws before the document is read, and each
  // try sends the same writes.
  const Json updates =
      updateWrites(alongside, [this](const QString& c, const QString& i) { return documentName(c, i); });
  for (int attempt = 1;; ++attempt) {
    std::optional<CloudDocument> doc;
    try {
      doc = co_await getDocument(collection, id);
    } catch (const zorp::GrpcError& e) {
      // Code 5 is NOT_FOUND. `doc` then stays empty, which later makes the commit demand that the
      // document still be missing.
      if (e.code() != 5) throw;  // a missing document is an empty array
    }
    Json current = Json::array();
    if (doc) {
      const auto it = doc->data.find(field.toStdString());
      // A missing field, or one that holds something other than an array, is edited as an empty
      // array.
      if (it != doc->data.end() && it->is_array()) current = *it;
    }
    std::optional<Json> next = edit(current);
    // No value from `edit` means the array is to stay as it is. The other updates still go out,
    // without a guard on this document.
    if (!next) {
      if (!updates.empty()) {
        Json alone = Json::object();
        alone["writes"] = updates;
        co_await commit(std::move(alone));
      }
      co_return std::nullopt;
    }
    Json body = guardedArrayCommit(name, field, *next, doc ? doc->updateTime : QString());
    // In the same commit as the array, so that neither is stored without the other.
    for (const auto& u : updates) body["writes"].push_back(u);
    bool stale = false;
    try {
      co_await commit(std::move(body));
    } catch (const zorp::GrpcError& e) {
      // On the last of the kEditTries tries even a changed document is thrown to the caller.
      // Before that the loop reads again and calls `edit` on the new array, so `edit` can run
      // several times and should have no side effects.
      if (!changedMeanwhile(e.code()) || attempt >= kEditTries) throw;
      stale = true;
    }
    if (!stale) co_return next;
  }
}

QCoro::Task<void> DocumentClient::callFunction(QString name, Json body) {
  const std::shared_ptr<DocumentClient> keep = weak_from_this().lock();
  const HttpResult result = co_await send("POST", QUrl(settings_.functionsHost + QLatin1Char('/') + name),
                                          QByteArray::fromStdString(body.dump()));
  // No answer at all is a SocketException, an answer outside 200 to 299 a FirebaseException with
  // the code "http-<status>". The body of the answer is not looked at in either case.
  if (result.status == 0) throw zorp::SocketException(result.transportError.toStdString());
  if (!result.isSuccess()) {
    throw zorp::FirebaseException(
        "http-" + std::to_string(result.status),
        "The function " + name.toStdString() + " answered " + std::to_string(result.status), "functions");
  }
}

// Holding keepClient_ keeps a shared-owned client alive as long as the listener; any other client
// has to outlive it.
DocumentListener::DocumentListener(DocumentClient& client, QString collection, QString id, int intervalMs,
                                   Scheduler& scheduler)
    : client_(client),
      keepClient_(client.weak_from_this().lock()),
      collection_(std::move(collection)),
      id_(std::move(id)) {
  // The interval is at least 1 ms. The callback holds a bare `this`, which is why the destructor
  // cancels the timer.
  timer_ = std::make_unique<TimerHandle>(scheduler.periodic(std::max(1, intervalMs), [this] { pollNow(); }));
  // The first read waits for the event loop, so the code that made the listener can connect to
  // changed() first. The listener may be gone by then, hence the guarded pointer.
  scheduler.singleShot(0, [self = QPointer<DocumentListener>(this)] {
    if (self) self->pollNow();
  });
}

DocumentListener::~DocumentListener() { timer_->cancel(); }

// Keeps a single read under way: three ticks during one slow read set the flag three times and
// lead to one further read.
void DocumentListener::pollNow() {
  if (polling_) {
    again_ = true;  // one more read once this one is back
    return;
  }
  // A QCoro task starts at once and runs on after its Task object is dropped, so nothing waits for
  // it here.
  poll();
}

QCoro::Task<void> DocumentListener::poll() {
  // The listener can be destroyed while the read is suspended or by a slot of changed(). After
  // both, members may be touched only once `self` was found set.
  QPointer<DocumentListener> self(this);
  polling_ = true;
  do {
    // Cleared before the read, so that a request made during it is still seen at the end of the
    // loop.
    again_ = false;
    std::optional<CloudDocument> doc;
    try {
      doc = co_await client_.getDocument(collection_, id_);
    } catch (...) {
      doc.reset();  // a failed read ends in no event
    }
    if (!self) co_return;
    if (doc && doc->updateTime != lastUpdateTime_) {
      // Stored before the signal, so a slot finds the listener up to date; if it calls pollNow(),
      // polling_ is still set and the loop goes round once more. A deleted document counts as a
      // failed read and signals nothing.
      lastUpdateTime_ = doc->updateTime;
      emit changed(doc->data);
      if (!self) co_return;
    }
  } while (again_);
  polling_ = false;
}

}  // namespace quorvel::cloud
