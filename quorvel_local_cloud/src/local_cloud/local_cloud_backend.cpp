/*
 * Serves sign-in and document requests on this machine out of one SQLite database. handle() is the
 * gate: it refuses what must not go further and turns exceptions into replies, while dispatch()
 * settles who is calling and picks the handler by path. Document store, account store and access
 * rules are built on one named connection, so their order of creation and destruction matters. In
 * test mode, injected faults and the "/local/" endpoints come before the normal routes.
 */
#include "local_cloud/local_cloud_backend.h"
#include "local_cloud/apple_id_store.h"

#include "local_cloud/request_limits.h"

#include <QAtomicInt>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSqlError>
#include <QSqlQuery>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>

namespace quorvel::local_cloud {

namespace reply {

HttpReply json(int status, const Json& body) {
  HttpReply r;
  r.status = status;
  r.body = QByteArray::fromStdString(body.dump());
  return r;
}

// The message stands twice in the reply, at the top and in the "errors" list, so a client may read
// either place.
HttpReply identityError(const QString& message, int status) {
  const std::string text = message.toStdString();
  return json(
      status,
      {{"error",
        {{"code", status},
         {"message", text},
         {"errors", Json::array({{{"message", text}, {"domain", "global"}, {"reason", "invalid"}}})}}}});
}

HttpReply databaseError(int status, const QString& grpcStatus, const QString& message) {
  return json(
      status,
      {{"error",
        {{"code", status}, {"message", message.toStdString()}, {"status", grpcStatus.toStdString()}}}});
}

// QDateTime keeps milliseconds only, so it gives the whole seconds and the fraction is written
// from the microseconds, padded to six digits: 1000042 becomes 1970-01-01T00:00:01.000042Z.
QString rfc3339(qint64 us) {
  const QDateTime t = QDateTime::fromMSecsSinceEpoch(us / 1000, Qt::UTC);
  return t.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.")) +
         QStringLiteral("%1Z").arg(us % 1000000, 6, 10, QLatin1Char('0'));
}

}  // namespace reply

namespace {

// Connection names are shared by the whole process in Qt, and adding a name again replaces the
// earlier connection; the counter gives each back end its own.
QAtomicInt connectionCounter;

// Only the user may enter the folder: it holds every account of the installation.
bool makePrivateFolder(const QString& path) {
  const QFileInfo info(path);
  if (!info.exists()) {
    QDir().mkpath(info.absolutePath());
    // mkpath() made only the parents. The folder itself is created with its final mode, so it is
    // at no moment open to others. EEXIST means somebody made it since the check above, and the
    // chmod below then settles the mode.
    if (::mkdir(QFile::encodeName(path).constData(), S_IRWXU) != 0 && errno != EEXIST) return false;
  }
  return ::chmod(QFile::encodeName(path).constData(), S_IRWXU) == 0;
}

// The database file made 0600 before SQLite opens it, since SQLite gives its journal and write-ahead log
// the mode of the database. Files of an older installation are made private too.
bool makePrivateFile(const QString& dbPath) {
  // No O_TRUNC: a database that is already there keeps its content.
  const int fd =
      ::open(QFile::encodeName(dbPath).constData(), O_RDWR | O_CREAT | O_CLOEXEC, S_IRUSR | S_IWUSR);
  if (fd < 0) return false;
  // The mode given to open() counts only for a file it creates, so an existing one is changed
  // here.
  const bool ok = ::fchmod(fd, S_IRUSR | S_IWUSR) == 0;
  ::close(fd);
  // Side files left by an earlier run keep the mode they had, whatever the database now has.
  for (const char* suffix : {"-wal", "-shm", "-journal"}) {
    const QByteArray side = QFile::encodeName(dbPath + QLatin1String(suffix));
    if (::access(side.constData(), F_OK) == 0) ::chmod(side.constData(), S_IRUSR | S_IWUSR);
  }
  return ok;
}

}  // namespace

// Nothing is thrown when a step fails: error_ says why, open_ stays false and the later members
// stay null, so code that uses the stores has to look at open_ first.
LocalCloudBackend::LocalCloudBackend(LocalCloudConfig config)
    : config_(std::move(config)),
      throttle_({config_.passwordHashesPerMinute, config_.reservedHashesPerMinute, 60'000,
                 config_.maxFailedSignIns, qint64(config_.lockoutSec) * 1000}) {
  // Nobody outside the installation should learn from the embedded back end who has an account there.
  if (config_.embedded) config_.emailEnumerationProtection = true;
  connectionName_ = QStringLiteral("quorvel_local_cloud_%1").arg(connectionCounter.fetchAndAddRelaxed(1));
  QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connectionName_);
  QString keyPath;
  // Without a folder the database lives in memory and keyPath stays empty, which makes a fresh
  // signing key too: accounts and tokens both end with this object.
  if (config_.dataDir.isEmpty()) {
    db.setDatabaseName(QStringLiteral(":memory:"));
  } else {
    const QString dbPath = QDir(config_.dataDir).filePath(QStringLiteral("local_cloud.sqlite"));
    if (!makePrivateFolder(config_.dataDir) || !makePrivateFile(dbPath)) {
      error_ = QStringLiteral("cannot make the data folder private: ") + config_.dataDir;
      return;
    }
    db.setDatabaseName(dbPath);
    keyPath = QDir(config_.dataDir).filePath(QStringLiteral("signing.key"));
  }
  if (!db.open()) {
    error_ = db.lastError().text();
    return;
  }
  // An in-memory database keeps its own journal mode whatever is asked here.
  QSqlQuery(db).exec(QStringLiteral("PRAGMA journal_mode=WAL"));
  docs_ = std::make_unique<DocumentStore>(db);
  accounts_ = std::make_unique<AccountStore>(db);
  if (!docs_->createSchema() || !accounts_->createSchema()) {
    error_ = QStringLiteral("cannot create the schema: ") + db.lastError().text();
    return;
  }
  jwt_ = std::make_unique<JsonWebToken>(JsonWebToken::loadOrCreateKey(keyPath));
  // Made from the signing key, so it needs no storage of its own and stays the same across
  // restarts as long as the key file does.
  programKey_ = QString::fromLatin1(jwt_->derive("program caller").toHex());
  // The rules get look-ups instead of copies, so each question is answered from what the stores
  // hold at that moment. The lambdas capture this and use both stores, which must therefore
  // outlive the rules.
  rules_ = std::make_unique<AccessRules>(
      [this](const QString& collection, const QString& id) -> std::optional<Json> {
        const auto doc = docs_->get(collection, id);
        if (!doc) return std::nullopt;
        return doc->fields;
      },
      [this](const QString& uid) {
        const auto account = accounts_->byId(uid);
        // An unknown user has an empty address here, and counts as not verified below.
        return account ? account->email : QString();
      },
      [this](const QString& uid) {
        const auto account = accounts_->byId(uid);
        return account && account->emailVerified;
      });
  // Set last, once everything a handler uses exists.
  open_ = true;
}

LocalCloudBackend::~LocalCloudBackend() {
  appleIds_.reset();
  // The rules go before the stores they ask, and the stores before the connection they were made
  // on.
  rules_.reset();
  docs_.reset();
  accounts_.reset();
  {
    // The inner block ends this handle before removeDatabase(), which otherwise finds the
    // connection still in use. The false keeps the look-up from opening a connection that never
    // opened.
    QSqlDatabase db = QSqlDatabase::database(connectionName_, false);
    db.close();
  }
  QSqlDatabase::removeDatabase(connectionName_);
}

qint64 LocalCloudBackend::nowMs() const {
  return config_.nowMs ? config_.nowMs() : QDateTime::currentMSecsSinceEpoch();
}

// With the last stamp at 4000 and the clock at 5 ms, this gives 5000, and 5001 for a second call
// in the same millisecond. If the clock is set back, stamps go on by one until it has caught up.
qint64 LocalCloudBackend::nextStampUs() {
  // Strictly increasing, so that a poller comparing update times never misses a change.
  lastStampUs_ = std::max(lastStampUs_ + 1, nowMs() * 1000);
  return lastStampUs_;
}

QString LocalCloudBackend::newId(int length) const {
  static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  QString out;
  out.reserve(length);
  for (int i = 0; i < length; ++i) {
    // sizeof counts the closing zero byte as well, hence the minus one: 62 characters to draw
    // from.
    out.append(QLatin1Char(kAlphabet[QRandomGenerator::system()->bounded(int(sizeof(kAlphabet) - 1))]));
  }
  return out;
}

QString LocalCloudBackend::documentName(const QString& collection, const QString& id) const {
  return QStringLiteral("projects/%1/databases/(default)/documents/%2/%3")
      .arg(config_.projectId, collection, id);
}

// Writes without asking the access rules. A document that exists keeps its creation time; a new
// one gets the same stamp for creation and update.
bool LocalCloudBackend::seedDocument(const QString& collection, const QString& id, const Json& fields) {
  if (!open_ || !fields.is_object()) return false;
  const auto existing = docs_->get(collection, id);
  const qint64 stamp = nextStampUs();
  return docs_->put({collection, id, fields, existing ? existing->createTimeUs : stamp, stamp});
}

HttpReply LocalCloudBackend::handle(const HttpRequest& request) {
  // After a failed start each request is told the reason kept in error_.
  if (!open_) return reply::databaseError(503, QStringLiteral("UNAVAILABLE"), error_);
  if (const QString refusal = request_limits::bodyRefusal(request.body); !refusal.isEmpty()) {
    return reply::databaseError(400, QStringLiteral("INVALID_ARGUMENT"), refusal);
  }
  if (!fromOurOwnPages(request)) {
    return reply::databaseError(403, QStringLiteral("PERMISSION_DENIED"),
                                QStringLiteral("Cross-origin request"));
  }
  // A body of an unexpected shape makes the JSON library throw somewhere down a handler; it is the caller's
  // fault, and the work of the request is undone.
  try {
    return dispatch(request);
  } catch (const Json::exception& e) {
    // A handler may have thrown inside a transaction; left open, it would take in the work of the
    // next request. With none open the call merely returns false.
    QSqlDatabase::database(connectionName_, false).rollback();
    return reply::databaseError(400, QStringLiteral("INVALID_ARGUMENT"),
                                QStringLiteral("Invalid JSON payload: ") + QString::fromUtf8(e.what()));
  } catch (const std::exception&) {
    // The caller gets a fixed text here, as the fault is not in the request.
    QSqlDatabase::database(connectionName_, false).rollback();
    return reply::databaseError(500, QStringLiteral("INTERNAL"), QStringLiteral("Internal error"));
  }
}

bool LocalCloudBackend::fromOurOwnPages(const HttpRequest& request) const {
  // Browsers name the page that sends a request; the program's own clients send no Origin. A page of
  // another site must not reach the API through the user's browser, not even with a simple form post.
  const QByteArray origin = request.header("Origin");
  // The whole text is compared, so scheme, host and port must all agree; another port on the same
  // machine is another site.
  return origin.isEmpty() || QString::fromLatin1(origin) == baseUrl_ ||
         (!request.pageOrigin.isEmpty() && QString::fromLatin1(origin) == request.pageOrigin);
}

void LocalCloudBackend::openPage(const QString& key) {
  // The number only grows, so a key that is opened again gets a new name and inherits nothing kept
  // under the old one.
  pages_.insert(key, QStringLiteral("page %1").arg(++pagesOpened_));
}

// take() removes the page while handing over its name; later requests with this key count as
// "others".
void LocalCloudBackend::closePage(const QString& key) { throttle_.forget(pages_.take(key)); }

HttpReply LocalCloudBackend::dispatch(const HttpRequest& request) {
  const QString& path = request.path;
  const QByteArray shown = request.header(kCallerHeader);
  // caller_ is set anew for each request before any handler runs, so no request goes under the
  // name of the one before. An absent header is never compared with the key.
  if (request.fromProgram || (!shown.isEmpty() && sameBytes(shown, programKey_.toLatin1()))) {
    caller_ = QStringLiteral("program");
  } else if (const auto page = pages_.constFind(request.pageKey);
             !request.pageKey.isEmpty() && page != pages_.constEnd()) {
    caller_ = page.value();
  } else {
    caller_ = QStringLiteral("others");
  }

  if (config_.testMode) {
    // Faults are tried in the order they were added, and the first whose prefix fits answers. They
    // come before the test endpoints, so an empty prefix catches those as well.
    for (auto it = faults_.begin(); it != faults_.end(); ++it) {
      if (!path.startsWith(it->pathPrefix)) continue;
      // Copied, because the entry may be erased before the reply is built from it.
      const Fault fault = *it;
      // A count of 2 answers two requests and is then gone; a count of 0 or less still answers
      // one.
      if (--it->remaining <= 0) faults_.erase(it);
      if (fault.rawBody) return HttpReply{fault.status, fault.rawContentType, *fault.rawBody, {}};
      // Whether a gRPC status was given decides which of the two error forms is sent.
      return fault.grpcStatus.isEmpty() ? reply::identityError(fault.message, fault.status)
                                        : reply::databaseError(fault.status, fault.grpcStatus, fault.message);
    }
    if (path.startsWith(QLatin1String("/local/"))) return testEndpoint(request, path.mid(7));
  }

  if (path.startsWith(QLatin1String("/o/oauth2/"))) return oauth(request, path.mid(10));
  if (path.startsWith(QLatin1String("/apple/"))) return apple(request, path.mid(7));
  if (path == QLatin1String("/deleteAccount")) return deleteAccountFunction(request);

  // True when the request must be refused, its key being absent or different. With no key
  // configured, none is asked for.
  const auto needsKey = [&] {
    return !config_.apiKey.isEmpty() && request.query.queryItemValue(QStringLiteral("key")) != config_.apiKey;
  };
  if (path.startsWith(QLatin1String("/v1/accounts:"))) {
    if (needsKey())
      return reply::identityError(QStringLiteral("API key not valid. Please pass a valid API key."));
    if (request.method != "POST") return reply::identityError(QStringLiteral("INVALID_REQUEST"), 405);
    // With exceptions off, unreadable text gives a discarded value, which is no object; broken
    // JSON and a valid array thus get the same answer.
    const Json body = Json::parse(request.body.toStdString(), nullptr, false);
    if (!body.is_object()) return reply::identityError(QStringLiteral("INVALID_JSON_PAYLOAD"));
    // For "/v1/accounts:signUp" this hands on "signUp".
    return identity(path.mid(13), body);
  }
  if (path == QLatin1String("/v1/token")) {
    if (needsKey())
      return reply::identityError(QStringLiteral("API key not valid. Please pass a valid API key."));
    return secureToken(request);
  }
  for (const char* version : {"/v1/", "/v1beta1/"}) {
    const QString prefix = QLatin1String(version) +
                           QStringLiteral("projects/%1/databases/(default)/documents").arg(config_.projectId);
    // The rest starts right after "documents", so the path of a document keeps its leading slash,
    // as in "/notes/1".
    if (path.startsWith(prefix)) return documents(request, path.mid(prefix.size()));
  }
  return reply::databaseError(404, QStringLiteral("NOT_FOUND"), QStringLiteral("No such endpoint: ") + path);
}

HttpReply LocalCloudBackend::testEndpoint(const HttpRequest& request, const QString& rest) {
  // May be a discarded value, as for a GET without a body; the endpoints that read it check
  // is_object() first.
  const Json body = Json::parse(request.body.toStdString(), nullptr, false);
  if (rest == QLatin1String("outbox")) {
    Json messages = Json::array();
    for (const auto& code : accounts_->oobCodes()) {
      messages.push_back({{"requestType", code.requestType.toStdString()},
                          {"email", code.email.toStdString()},
                          {"oobCode", code.code.toStdString()}});
    }
    return reply::json(200, {{"messages", messages}});
  }
  if (rest.startsWith(QLatin1String("documents/")) && request.method == "GET") {
    // Any document as stored, past the access rules, for tests of write-only collections.
    const QStringList parts = rest.mid(10).split(QLatin1Char('/'));
    // Exactly a collection and an id: a shorter or deeper path is answered as not found.
    const auto doc = parts.size() == 2 ? docs_->get(parts[0], parts[1]) : std::nullopt;
    if (!doc)
      return reply::databaseError(404, QStringLiteral("NOT_FOUND"), QStringLiteral("no such document"));
    return reply::json(200, documentJson(*doc, doc->fields));
  }
  if (rest.startsWith(QLatin1String("documents/")) && request.method == "POST") {
    const QStringList parts = rest.mid(10).split(QLatin1Char('/'));
    if (parts.size() != 2 || !body.is_object() || !body.contains("fields")) {
      return reply::databaseError(400, QStringLiteral("INVALID_ARGUMENT"), QStringLiteral("bad seed"));
    }
    return seedDocument(parts[0], parts[1], body["fields"])
               ? reply::json(200, Json::object())
               : reply::databaseError(500, QStringLiteral("INTERNAL"), QStringLiteral("seed failed"));
  }
  if (rest == QLatin1String("accounts:disable") && body.is_object()) {
    auto account = accounts_->byEmail(QString::fromStdString(body.value("email", "")));
    if (!account) return reply::identityError(QStringLiteral("EMAIL_NOT_FOUND"));
    // Left out, "disabled" means true; sending false opens the account again.
    account->disabled = body.value("disabled", true);
    if (!accounts_->put(*account)) return reply::identityError(QStringLiteral("INTERNAL_ERROR"), 500);
    return reply::json(200, Json::object());
  }
  if (rest == QLatin1String("store") && body.is_object()) {
    // A store that refuses every write, as a full disk does.
    const bool readOnly = body.value("readOnly", false);
    QSqlQuery(QSqlDatabase::database(connectionName_, false))
        .exec(readOnly ? QStringLiteral("PRAGMA query_only = ON")
                       : QStringLiteral("PRAGMA query_only = OFF"));
    return reply::json(200, Json::object());
  }
  if (rest == QLatin1String("stats")) {
    return reply::json(200, {{"documentsRead", docs_->documentsRead()},
                             {"bytesRead", docs_->bytesRead()},
                             {"bytesWritten", docs_->bytesWritten()}});
  }
  if (rest == QLatin1String("faults") && body.is_object()) {
    // An empty object already makes a working fault: one 503 reply for the next request, whatever
    // its path.
    Fault fault;
    fault.pathPrefix = QString::fromStdString(body.value("pathPrefix", ""));
    fault.status = body.value("status", 503);
    fault.grpcStatus = QString::fromStdString(body.value("grpcStatus", ""));
    fault.message = QString::fromStdString(body.value("message", "injected fault"));
    fault.remaining = body.value("count", 1);
    // A given body is sent as it stands, in place of the JSON error forms, so a test can answer
    // with something that is no JSON at all.
    if (body.contains("body") && body["body"].is_string()) {
      fault.rawBody = QByteArray::fromStdString(body["body"].get<std::string>());
      fault.rawContentType = QByteArray::fromStdString(body.value("contentType", "text/html"));
    }
    faults_.push_back(fault);
    return reply::json(200, Json::object());
  }
  return reply::databaseError(404, QStringLiteral("NOT_FOUND"), QStringLiteral("No such test endpoint"));
}

}  // namespace quorvel::local_cloud
