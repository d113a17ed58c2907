#pragma once

#include "cloud/cloud_http.h"
#include "cloud/cloud_settings.h"

#include "cloud_terms/bounds.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <qcoro/qcorotask.h>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace quorvel {
class Scheduler;
class TimerHandle;
}  // namespace quorvel

namespace quorvel::cloud {

class IdentityClient;

struct CloudDocument {
  QString id;
  nlohmann::ordered_json data = nlohmann::ordered_json::object();
  QString updateTime;
};

// Refuses an id from outside that would not name exactly one document: empty, "N/A", ".", "..", a "/" or
// the reserved "__...__" form. Throws zorp::ArgumentError.
void validateDocumentId(const QString& id);

// The hosted database's bounds on writes: of one commit, and of one document (fields and bytes, as it
// counts them; the local back end counts alike).
inline constexpr int kMaxCommitWrites = 500;
inline constexpr std::int64_t kMaxDocumentFields = cloud_terms::bounds::kMaxDocumentFields;
inline constexpr std::int64_t kMaxDocumentBytes = cloud_terms::bounds::kMaxDocumentBytes;

// Throws DocumentBoundError when a document named so, with these fields (typed, as the REST API carries
// them), would pass the bounds of one document.
void checkDocumentBounds(const QString& documentName, const nlohmann::ordered_json& typedFields);

class DocumentClient;

// A document update to commit together with another write (see DocumentClient::editArray): each
// top-level key of `map` replaces that field whole, as DocumentClient::update does.
struct DocumentUpdate {
  QString collection;
  QString id;
  nlohmann::ordered_json map;
};

// Polls one document and publishes its map once per change (and once at the first read). A failed or
// missing read publishes nothing.
class DocumentListener : public QObject {
  Q_OBJECT
 public:
  // Shares the client's ownership when it is shared, so that a listener never reads through a client that
  // is gone (a retired one fails its reads, which publish nothing).
  DocumentListener(DocumentClient& client, QString collection, QString id, int intervalMs,
                   Scheduler& scheduler);
  ~DocumentListener() override;

  // Reads now, for example right after our own write.
  void pollNow();

 signals:
  void changed(const nlohmann::ordered_json& data);

 private:
  QCoro::Task<void> poll();

  DocumentClient& client_;
  std::shared_ptr<DocumentClient> keepClient_;
  QString collection_;
  QString id_;
  QString lastUpdateTime_;
  bool polling_ = false;
  bool again_ = false;
  std::unique_ptr<TimerHandle> timer_;
};

// Client of the document database's REST API: the operations the repositories use, the REST commit of field
// transforms and the project's HTTPS functions. Failures are thrown as zorp::GrpcError with the database's
// status; the signed-in user's ID token is sent and renewed once when the service calls it expired.
//
// A client belongs to the sign-in it was made for (the identity client's account at construction, or
// nobody). A call of a client that was retired, or whose account is no longer the one signed in, fails with
// CANCELLED ("The sign-in this call was made for has ended") before it sends anything and when it resumes,
// so nothing of one account is written with another's token or taken for another's reply. When the client
// is shared-owned, each call holds it while it runs.
class DocumentClient : public std::enable_shared_from_this<DocumentClient> {
 public:
  using Json = nlohmann::ordered_json;
  static constexpr int kEndedSignInCode = 1;  // gRPC CANCELLED

  DocumentClient(CloudSettings settings, IdentityClient& identity, Scheduler& scheduler, CloudHttp& http);

  // After a sign-out or a new sign-in: every call still running, and every later one, fails.
  void retire() { retired_ = true; }
  bool retired() const { return retired_; }

  const CloudSettings& settings() const { return settings_; }
  void setSettings(CloudSettings settings) { settings_ = std::move(settings); }

  // The document's map; a missing document fails with NOT_FOUND.
  QCoro::Task<Json> get(QString collection, QString id);
  QCoro::Task<CloudDocument> getDocument(QString collection, QString id);
  // Each top-level key of the map replaces that field whole; others stay; a missing document is created.
  // An empty map is refused (zorp::ArgumentError): without a field to name the write would replace the
  // whole document.
  QCoro::Task<void> update(QString collection, QString id, Json map);
  // The same write, taken only while no document of that name exists: a stored one is never replaced, and
  // the refusal (ALREADY_EXISTS, or FAILED_PRECONDITION as some servers answer) is thrown; see
  // isAlreadyStored.
  QCoro::Task<void> create(QString collection, QString id, Json map);
  // Whether a create's failure says that the document exists.
  static bool isAlreadyStored(int grpcCode);
  // Deletes the document (the rules allow it only for an account's own look-up documents).
  QCoro::Task<void> remove(QString collection, QString id);
  QCoro::Task<std::vector<CloudDocument>> queryEqual(QString collection, QString field, Json value,
                                                     int limit);
  QCoro::Task<std::vector<CloudDocument>> queryOrdered(QString collection, QString field, bool ascending);
  // Every document of the collection in the database's order, page after page (a page may hold fewer
  // documents than asked for).
  QCoro::Task<std::vector<CloudDocument>> list(QString collection);
  std::unique_ptr<DocumentListener> listen(QString collection, QString id);

  // POST {firestoreHost}/v1beta1/projects/<id>/databases/(default)/documents:commit; the reply is not read.
  // A commit of more than kMaxCommitWrites writes is refused (zorp::ArgumentError), and one that writes a
  // document past its bounds (DocumentBoundError), before anything is sent.
  QCoro::Task<void> commit(Json body);
  // The updates in one commit: all of them are written or none.
  QCoro::Task<void> commitUpdates(std::vector<DocumentUpdate> updates);
  // Changes entries of the array `field` of a document: the typed values of `removed` go (those equal to an
  // added one stay) and the typed values of `added` that are missing come. A missing document is created.
  // One write: an addition or a removal alone is one array transform; both together (the hosted database
  // takes one transform of a field per write) are an editArray, so no reader ever sees the old and the new
  // version side by side.
  QCoro::Task<void> changeArray(QString collection, QString id, QString field, Json removed, Json added);
  // What becomes of an array: given its current elements (plain values, as get() gives them; empty when
  // the field or the document is missing), the elements to store, or nullopt to leave it as it is.
  using ArrayEdit = std::function<std::optional<Json>(const Json& current)>;
  static constexpr int kEditTries = 8;
  // Reads the document and writes `field` anew from what `edit` makes of it, guarded by the update time
  // read (a missing document: that it still does not exist). A write of another program in between fails
  // the guard, and the edit runs again on the new contents, up to kEditTries times; the last refusal is
  // thrown (FAILED_PRECONDITION). Returns the elements written, nullopt when the edit wrote nothing.
  // The updates `alongside` go in the same commit as the array: all of them are written or none (when the
  // edit leaves the array as it is, they are committed alone).
  QCoro::Task<std::optional<Json>> editArray(QString collection, QString id, QString field, ArrayEdit edit,
                                             std::vector<DocumentUpdate> alongside = {});
  // POST {functionsHost}/<name>; a 2xx reply is success and its body is not read.
  QCoro::Task<void> callFunction(QString name, Json body);

  // "projects/<id>/databases/(default)/documents/<collection>/<id>"
  QString documentName(const QString& collection, const QString& id) const;
  IdentityClient& identity() const { return identity_; }

 private:
  QString documentsBase(const char* version = "v1") const;
  QUrl documentUrl(const QString& collection, const QString& id) const;
  QCoro::Task<HttpResult> send(QByteArray method, QUrl url, QByteArray body);
  QCoro::Task<void> patch(QString collection, QString id, Json map, bool onlyNew);
  QCoro::Task<std::vector<CloudDocument>> runQuery(Json structuredQuery, QString collection);
  static CloudDocument readDocument(const Json& doc);
  // Reads the reply on a reader (CloudHttp::read): `read` gets its parsed body when it is a success; a
  // failure is thrown as throwDatabaseError makes it, there too.
  template <typename T>
  QCoro::Task<T> readReply(HttpResult result, std::function<T(const Json&)> read);
  // A reply whose body is read only when it fails.
  QCoro::Task<void> checkReply(HttpResult result);
  // Throws the ended sign-in's failure when this client no longer speaks for the signed-in account.
  void checkSignIn() const;

  CloudSettings settings_;
  IdentityClient& identity_;
  QString uid_;  // the account this client was made for; empty: nobody
  bool retired_ = false;
  Scheduler& scheduler_;
  CloudHttp& http_;
};

}  // namespace quorvel::cloud
