#include "local_cloud/local_cloud_server.h"

#include "local_cloud/request_limits.h"

#include <QAbstractHttpServer>
#include <QBasicTimer>
#include <QDateTime>
#include <QHostAddress>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimerEvent>
#include <QUrl>
#include <QUrlQuery>

#include <algorithm>
#include <exception>
#include <optional>

#if defined(Q_OS_WIN)
#include <winsock2.h>
#else
#include <sys/socket.h>
#endif

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace quorvel::local_cloud {

namespace {

QByteArray methodName(QHttpServerRequest::Method m) {
  switch (m) {
    case QHttpServerRequest::Method::Get:
      return "GET";
    case QHttpServerRequest::Method::Put:
      return "PUT";
    case QHttpServerRequest::Method::Delete:
      return "DELETE";
    case QHttpServerRequest::Method::Post:
      return "POST";
    case QHttpServerRequest::Method::Head:
      return "HEAD";
    case QHttpServerRequest::Method::Options:
      return "OPTIONS";
    case QHttpServerRequest::Method::Patch:
      return "PATCH";
    default:
      return "UNKNOWN";
  }
}

constexpr char kGuardProperty[] = "quorvel_request_size_guard";

class ConnectionGuard;

// Every open connection of the server and what their unfinished requests hold, so that neither the number
// of connections nor the bytes held across them grow without bound, and no connection waits forever.
class ConnectionBook final : public QObject {
 public:
  // pagePaths: a stand-in page's listener, which serves only these paths, with pageKey (empty: the whole
  // server).
  ConnectionBook(const LocalCloudConfig& config, QStringList pagePaths, QString pageKey, QObject* parent)
      : QObject(parent), config_(config), pagePaths_(std::move(pagePaths)), pageKey_(pageKey.toUtf8()) {
    // The deadlines are the back end's clock; the timer only says when to look at them.
    tick_.start(int(std::clamp<qint64>(config_.requestTimeoutMs / 8, 10, 1000)), this);
  }

  qint64 nowMs() const { return config_.nowMs ? config_.nowMs() : QDateTime::currentMSecsSinceEpoch(); }
  const LocalCloudConfig& config() const { return config_; }

  // Room for one more connection when all are taken. A flood of connections that send nothing must not
  // close one that is sending a request: those that have sent nothing go first, then those idle between
  // requests, and only then the one waiting longest for the rest of its request. On a page's listener, a
  // connection that has shown the page's key is never closed for a newcomer: false when only such are left
  // (the newcomer is then turned away).
  bool makeRoom();
  // On a page's listener, what a request line says of its request: none of the page's (answered at once,
  // so that it holds no place), the page's with its key, or not yet known (a key in a posted form).
  enum class Line { unknown, stray, page };
  Line judge(const QByteArray& requestLine) const;
  bool forPage() const { return !pagePaths_.isEmpty(); }
  void add(ConnectionGuard* guard) { open_.push_back(guard); }
  void forget(ConnectionGuard* guard);
  // After `current` took in more bytes: the oldest others with unfinished requests go while too much is
  // held. False when `current` alone holds too much.
  bool fitPending(ConnectionGuard* current);
  // Hands freed memory back to the system once the work of this turn is done.
  void trimSoon();

 protected:
  void timerEvent(QTimerEvent* event) override;

 private:
  enum class Kind { silent, idle, unproven, any };
  ConnectionGuard* longestWaiting(ConnectionGuard* except, bool withPendingOnly, Kind kind = Kind::any) const;

  LocalCloudConfig config_;
  QStringList pagePaths_;
  QByteArray pageKey_;
  QList<ConnectionGuard*> open_;
  QBasicTimer tick_;
  bool trimPosted_ = false;
};

// Watches what arrives on one connection before the HTTP server reads it: the head of each request (within
// the header limit over all its reads), its declared body, and the time since the connection began to wait
// for it. A request too big to serve is answered and the connection closed before its body is read whole.
class ConnectionGuard final : public QObject {
 public:
  ConnectionGuard(QTcpSocket* socket, ConnectionBook& book)
      : QObject(socket), socket_(socket), book_(&book), sinceMs_(book.nowMs()) {
    connect(socket, &QTcpSocket::readyRead, this, [this] { check(); });
    // A long answer that is still going out to a slow reader is progress, not a wait for a request.
    connect(socket, &QTcpSocket::bytesWritten, this, [this] {
      if (socket_->bytesToWrite() > 0) answerWritten();
    });
    book.add(this);
  }
  ~ConnectionGuard() override {
    // The book may have gone first when the whole server goes.
    if (!book_) return;
    book_->forget(this);
    if (peakBytes_ >= kTrimAfterBytes) book_->trimSoon();
  }

  // The HTTP server answered; a body without a declared length ends here.
  void requestAnswered() {
    if (state_ == State::chunkedBody) complete();
  }
  // The time the server took to answer is not the client's: its wait for the next request begins now.
  void answerWritten() {
    if (!closing_ && state_ == State::head && head_.isEmpty()) sinceMs_ = book_->nowMs();
  }

  qint64 pendingBytes() const { return head_.size() + bodyBytes_; }
  qint64 sinceMs() const { return sinceMs_; }
  bool closing() const { return closing_; }
  // Nothing of a request has come, not even bytes the server has yet to read (a connection accepted in the
  // same turn as many others has had no chance to be read yet).
  bool silent() const { return !sentAny_ && !bytesWaiting(); }
  // Between two requests, with nothing of the next one come.
  bool idle() const { return pendingBytes() == 0 && !bytesWaiting(); }
  // A request of it passed a page's gate: the page's own browser.
  bool proven() const { return proven_; }
  void markProven() { proven_ = true; }

  // Answers a request a page's listener does not serve, and closes the connection: it holds no place, and
  // is not kept open between requests.
  void refuseStray() {
    if (!closing_) refuse(404, "Not Found", "Not found");
  }

  // On a page's listener, judges the request line the system holds for a connection the server has not
  // read yet, before it is chosen to give way: strays go, the page's own stays.
  void lookAhead() {
    if (closing_ || proven_ || lineJudged_ || !head_.isEmpty() || socket_->bytesAvailable() > 0) return;
    char bytes[2048];
    const qsizetype n = peekWaiting(bytes, sizeof bytes);
    const qsizetype lineEnd = n > 0 ? QByteArrayView(bytes, n).indexOf("\r\n") : -1;
    if (lineEnd < 0) return;
    judgeLine(QByteArray(bytes, lineEnd));
  }

  // Closes the connection now, whatever it was sending.
  void drop() {
    if (closing_) return;
    closing_ = true;
    book_->forget(this);
    socket_->abort();
    // The HTTP server drops its own connections to a socket whose request it could not parse, and would
    // then never delete it.
    socket_->deleteLater();
  }

  // Its request took too long to arrive (or an idle connection sat too long): answered if begun, then closed.
  void timeOut() {
    if (closing_) return;
    if (pendingBytes() > 0) return refuse(408, "Request Timeout", "The request was not received in time");
    drop();
  }

 private:
  enum class State { head, body, chunkedBody };
  static constexpr qint64 kTrimAfterBytes = 256 * 1024;

  bool bytesWaiting() const {
    if (socket_->bytesAvailable() > 0) return true;
    char byte = 0;
    return peekWaiting(&byte, 1) > 0;
  }

  // What the system holds for the connection, left there.
  qsizetype peekWaiting(char* into, std::size_t size) const {
#if defined(Q_OS_WIN)
    const auto descriptor = static_cast<SOCKET>(socket_->socketDescriptor());
    return ::recv(descriptor, into, int(size), MSG_PEEK);
#else
    const int descriptor = static_cast<int>(socket_->socketDescriptor());
    // Qt's sockets do not block; this only looks.
    return ::recv(descriptor, into, size, MSG_PEEK);
#endif
  }

  void judgeLine(const QByteArray& line) {
    switch (book_->judge(line)) {
      case ConnectionBook::Line::stray:
        return refuseStray();
      case ConnectionBook::Line::page:
        proven_ = true;
        return;
      case ConnectionBook::Line::unknown:
        return;
    }
  }

  void check() {
    if (closing_) {
      socket_->readAll();
      return;
    }
    // The server takes in everything that arrives, so what is available now is new.
    const QByteArray data = socket_->peek(socket_->bytesAvailable());
    if (!data.isEmpty()) sentAny_ = true;
    qsizetype pos = 0;
    while (pos < data.size()) {
      if (state_ == State::head) {
        const qsizetype before = head_.size();
        // The end of the head may straddle two reads; past the limit it is refused whatever follows.
        head_ += data.mid(pos, request_limits::kMaxHeaderBytes + 1 - before);
        // A page's listener judges a request by its line as soon as that is in.
        if (book_->forPage() && !lineJudged_) {
          const qsizetype lineEnd = head_.indexOf("\r\n");
          if (lineEnd >= 0) {
            lineJudged_ = true;
            judgeLine(head_.left(lineEnd));
            if (closing_) return;
          }
        }
        const qsizetype end = head_.indexOf("\r\n\r\n", std::max<qsizetype>(0, before - 3));
        if (end < 0) {
          if (head_.size() > request_limits::kMaxHeaderBytes) {
            return refuse(431, "Request Header Fields Too Large", "Request headers too large");
          }
          pos = data.size();
          break;
        }
        if (end + 4 > request_limits::kMaxHeaderBytes) {
          return refuse(431, "Request Header Fields Too Large", "Request headers too large");
        }
        pos += end + 4 - before;
        const QByteArray head = head_.left(end);
        head_.clear();
        head_.squeeze();
        const qint64 length = declaredLength(head);
        if (length > request_limits::kMaxBodyBytes) {
          return refuse(413, "Payload Too Large", "Request payload size exceeds the limit");
        }
        if (chunked(head)) {
          state_ = State::chunkedBody;
        } else if (length > 0) {
          state_ = State::body;
          bodyLeft_ = length;
        } else {
          complete();
        }
      } else if (state_ == State::body) {
        const qint64 n = std::min<qint64>(bodyLeft_, data.size() - pos);
        bodyLeft_ -= n;
        bodyBytes_ += n;
        pos += n;
        peakBytes_ = std::max(peakBytes_, bodyBytes_);
        if (bodyLeft_ == 0) complete();
      } else {
        bodyBytes_ += data.size() - pos;
        pos = data.size();
        peakBytes_ = std::max(peakBytes_, bodyBytes_);
        if (bodyBytes_ > request_limits::kMaxBodyBytes) {
          return refuse(413, "Payload Too Large", "Request payload size exceeds the limit");
        }
      }
    }
    if (!book_->fitPending(this)) refuse(503, "Service Unavailable", "The server is busy");
  }

  // A whole request is in: the server answers it now, and the wait for the next one begins.
  void complete() {
    state_ = State::head;
    lineJudged_ = false;
    bodyBytes_ = 0;
    bodyLeft_ = 0;
    sinceMs_ = book_->nowMs();
    if (peakBytes_ >= kTrimAfterBytes) book_->trimSoon();
    peakBytes_ = 0;
  }

  static qint64 declaredLength(const QByteArray& head) {
    for (const QByteArray& line : head.split('\n')) {
      const qsizetype colon = line.indexOf(':');
      if (colon < 0 || line.left(colon).trimmed().compare("content-length", Qt::CaseInsensitive) != 0)
        continue;
      bool ok = false;
      const qint64 length = line.mid(colon + 1).trimmed().toLongLong(&ok);
      return ok ? length : -1;
    }
    return 0;
  }

  static bool chunked(const QByteArray& head) {
    for (const QByteArray& line : head.split('\n')) {
      const qsizetype colon = line.indexOf(':');
      if (colon >= 0 && line.left(colon).trimmed().compare("transfer-encoding", Qt::CaseInsensitive) == 0)
        return true;
    }
    return false;
  }

  void refuse(int status, const char* reason, const char* message) {
    closing_ = true;
    book_->forget(this);
    socket_->readAll();  // nothing of it reaches the HTTP server
    head_.clear();
    bodyBytes_ = 0;
    const char* name = status == 503 ? "UNAVAILABLE" : status == 404 ? "NOT_FOUND" : "INVALID_ARGUMENT";
    const QByteArray body = QByteArray(R"({"error":{"code":)") + QByteArray::number(status) +
                            R"(,"message":")" + message + R"(","status":")" + name + R"("}})";
    socket_->write("HTTP/1.1 " + QByteArray::number(status) + ' ' + reason +
                   "\r\nContent-Type: application/json; charset=utf-8\r\nContent-Length: " +
                   QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
    connect(socket_, &QAbstractSocket::disconnected, socket_, &QObject::deleteLater);  // as in drop()
    socket_->disconnectFromHost();
  }

  QTcpSocket* socket_;
  QPointer<ConnectionBook> book_;
  State state_ = State::head;
  QByteArray head_;       // the current request's head so far
  qint64 bodyLeft_ = 0;   // of a declared body
  qint64 bodyBytes_ = 0;  // of the body so far
  qint64 peakBytes_ = 0;
  qint64 sinceMs_;        // when the wait for the current request began
  bool sentAny_ = false;  // any byte of a request ever came
  bool closing_ = false;
  bool lineJudged_ = false;  // the current request's line, on a page's listener
  bool proven_ = false;
};

void ConnectionBook::forget(ConnectionGuard* guard) {
  open_.removeOne(guard);
  if (open_.isEmpty()) trimSoon();
}

ConnectionGuard* ConnectionBook::longestWaiting(ConnectionGuard* except, bool withPendingOnly,
                                                Kind kind) const {
  ConnectionGuard* found = nullptr;
  for (ConnectionGuard* g : open_) {
    if (g == except || (withPendingOnly && g->pendingBytes() == 0)) continue;
    if (kind == Kind::idle && !g->idle()) continue;
    if (kind == Kind::silent && !g->silent()) continue;
    if (kind == Kind::unproven && g->proven()) continue;
    if (!found || g->sinceMs() < found->sinceMs()) found = g;
  }
  return found;
}

bool ConnectionBook::makeRoom() {
  if (forPage() && open_.size() >= std::max(1, config_.maxConnections)) {
    // What each has sent is looked at before anything is decided about it.
    const QList<ConnectionGuard*> open = open_;
    for (ConnectionGuard* g : open) {
      if (open_.contains(g)) g->lookAhead();
    }
  }
  while (open_.size() >= std::max(1, config_.maxConnections)) {
    ConnectionGuard* oldest = longestWaiting(nullptr, false, Kind::silent);
    // On a page, only its own browser can be idle (any other request is answered and closed).
    if (forPage()) {
      if (!oldest) oldest = longestWaiting(nullptr, false, Kind::unproven);
      if (!oldest) return false;
    }
    if (!oldest) oldest = longestWaiting(nullptr, false, Kind::idle);
    if (!oldest) oldest = longestWaiting(nullptr, false);
    if (!oldest) break;
    oldest->drop();
  }
  return true;
}

ConnectionBook::Line ConnectionBook::judge(const QByteArray& requestLine) const {
  const QList<QByteArray> parts = requestLine.split(' ');
  if (parts.size() != 3) return Line::stray;
  const QUrl target(QString::fromLatin1(parts[1]));
  if (!pagePaths_.contains(target.path(QUrl::FullyDecoded))) return Line::stray;
  // As the page's gate reads it: a key in the query is the one looked at.
  const QString shown = QUrlQuery(target).queryItemValue(QStringLiteral("page_key"), QUrl::FullyDecoded);
  if (shown.isEmpty()) return Line::unknown;
  return sameBytes(shown.toUtf8(), pageKey_) ? Line::page : Line::stray;
}

bool ConnectionBook::fitPending(ConnectionGuard* current) {
  const auto total = [this] {
    qint64 sum = 0;
    for (const ConnectionGuard* g : open_) sum += g->pendingBytes();
    return sum;
  };
  while (total() > config_.maxPendingBytes) {
    ConnectionGuard* oldest = longestWaiting(current, true);
    if (!oldest) return false;
    oldest->drop();
  }
  return true;
}

void ConnectionBook::trimSoon() {
#if defined(__GLIBC__)
  if (trimPosted_) return;
  trimPosted_ = true;
  // Large bodies come from the heap of this thread, which keeps freed pages unless told to give them back.
  QMetaObject::invokeMethod(
      this,
      [this] {
        trimPosted_ = false;
        ::malloc_trim(0);
      },
      Qt::QueuedConnection);
#endif
}

void ConnectionBook::timerEvent(QTimerEvent* event) {
  if (event->timerId() != tick_.timerId()) return QObject::timerEvent(event);
  const qint64 now = nowMs();
  const QList<ConnectionGuard*> open = open_;
  for (ConnectionGuard* g : open) {
    if (open_.contains(g) && now - g->sinceMs() >= config_.requestTimeoutMs) g->timeOut();
  }
}

// Gives every accepted connection its guard before the HTTP server sees the connection.
class GuardedTcpServer final : public QTcpServer {
 public:
  explicit GuardedTcpServer(const LocalCloudConfig& config, QStringList pagePaths = {}, QString pageKey = {})
      : book_(new ConnectionBook(config, std::move(pagePaths), std::move(pageKey), this)) {
    // A burst of connections waits in the system's queue for the listener instead of turning a browser's
    // away to try again seconds later.
    setListenBacklogSize(request_limits::kListenBacklog);
  }

 protected:
  void incomingConnection(qintptr descriptor) override {
    const bool room = book_->makeRoom();
    auto* socket = new QTcpSocket(this);
    if (!socket->setSocketDescriptor(descriptor)) {
      delete socket;
      return;
    }
    if (!room) {
      socket->abort();  // every place is held by the page's own browser
      delete socket;
      return;
    }
    socket->setProperty(kGuardProperty, QVariant::fromValue<QObject*>(new ConnectionGuard(socket, *book_)));
    addPendingConnection(socket);
  }

 private:
  ConnectionBook* book_;
};

// The guard GuardedTcpServer gave the connection, null when it has none.
ConnectionGuard* guardOf(const QTcpSocket* socket) {
  return static_cast<ConnectionGuard*>(socket->property(kGuardProperty).value<QObject*>());
}

// What a page's listener lets through: its paths, with its key.
struct PageGate {
  QStringList paths;
  QString key;
  QString origin;
};

// The one place that knows the 6.4 request-handling signature; every path goes to the back end, or on a
// page's listener only the page's.
class Adapter final : public QAbstractHttpServer {
 public:
  using Handler = std::function<HttpReply(const HttpRequest&)>;
  explicit Adapter(Handler handler, std::optional<PageGate> gate = std::nullopt)
      : handler_(std::move(handler)), gate_(std::move(gate)) {}

 protected:
  bool handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) override {
    if (gate_ && !passesGate(request)) {
      // Answered and closed: only the page's own browser is kept between requests.
      if (auto* guard = guardOf(socket)) {
        guard->requestAnswered();
        guard->refuseStray();
      } else {
        makeResponder(request, socket).write(QHttpServerResponder::StatusCode::NotFound);
      }
      return true;
    }
    if (gate_) {
      if (auto* guard = guardOf(socket)) guard->markProven();
    }
    HttpRequest in;
    if (gate_) {
      in.pageKey = gate_->key;
      in.pageOrigin = gate_->origin;
    }
    in.method = methodName(request.method());
    in.path = request.url().path(QUrl::FullyDecoded);
    in.query = request.query();
    in.headers = request.headers();
    in.body = request.body();
    in.peer = socket->peerAddress().toString();
    if (auto* guard = guardOf(socket)) {
      guard->requestAnswered();
    }
    HttpReply out;
    try {
      out = handler_(in);
    } catch (const std::exception&) {
      // Nothing one request sends may stop the server that the whole program uses.
      out = reply::databaseError(500, QStringLiteral("INTERNAL"), QStringLiteral("Internal error"));
    }
    auto responder = makeResponder(request, socket);
    responder.writeStatusLine(static_cast<QHttpServerResponder::StatusCode>(out.status));
    responder.writeHeader("Content-Type", out.contentType);
    responder.writeHeader("Content-Length", QByteArray::number(out.body.size()));
    for (const auto& [key, value] : out.headers) responder.writeHeader(key, value);
    responder.writeBody(out.body);
    if (auto* guard = guardOf(socket)) {
      guard->answerWritten();
    }
    return true;
  }

  void missingHandler(const QHttpServerRequest& request, QTcpSocket* socket) override {
    makeResponder(request, socket).write(QHttpServerResponder::StatusCode::NotFound);
  }

 private:
  bool passesGate(const QHttpServerRequest& request) const {
    if (!gate_->paths.contains(request.url().path(QUrl::FullyDecoded))) return false;
    QString shown = request.query().queryItemValue(QStringLiteral("page_key"), QUrl::FullyDecoded);
    if (shown.isEmpty() && request.method() == QHttpServerRequest::Method::Post) {
      for (const auto& [key, value] : formFields(request.body())) {
        if (key == QLatin1String("page_key")) shown = value;
      }
    }
    return sameBytes(shown.toUtf8(), gate_->key.toUtf8());
  }

  Handler handler_;
  std::optional<PageGate> gate_;
};

}  // namespace

LocalCloudServer::LocalCloudServer(LocalCloudConfig config, QObject* parent)
    : QObject(parent), backend_(std::make_unique<LocalCloudBackend>(std::move(config))) {}

LocalCloudServer::~LocalCloudServer() = default;

quint16 LocalCloudServer::listen(quint16 port) {
  if (!backend_->isOpen()) return 0;
  http_ = std::make_unique<Adapter>(
      [backend = backend_.get()](const HttpRequest& r) { return backend->handle(r); });
  auto* tcp = new GuardedTcpServer(backend_->config());
  tcp->setParent(http_.get());
  if (!tcp->listen(QHostAddress::LocalHost, port)) {
    delete tcp;
    return 0;
  }
  port_ = tcp->serverPort();
  http_->bind(tcp);
  backend_->setBaseUrl(baseUrl());
  return port_;
}

QString LocalCloudServer::baseUrl() const { return QStringLiteral("http://127.0.0.1:%1").arg(port_); }

PageListener::PageListener(LocalCloudConfig config, Handler handler, QStringList paths, QString key,
                           QObject* parent)
    : QObject(parent),
      config_(std::move(config)),
      handler_(std::move(handler)),
      paths_(std::move(paths)),
      key_(std::move(key)) {}

PageListener::~PageListener() = default;

quint16 PageListener::listen() {
  if (http_) return port_;
  auto* tcp = new GuardedTcpServer(config_, paths_, key_);
  if (!tcp->listen(QHostAddress::LocalHost, 0)) {
    delete tcp;
    return 0;
  }
  port_ = tcp->serverPort();
  http_ = std::make_unique<Adapter>(handler_, PageGate{paths_, key_, origin()});
  tcp->setParent(http_.get());
  http_->bind(tcp);
  return port_;
}

}  // namespace quorvel::local_cloud
