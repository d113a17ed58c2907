#include "local_cloud/local_cloud_server.h"

#include "local_cloud/request_limits.h"

#include <QAbstractHttpServer>
#include <QHostAddress>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QTcpServer>
#include <QTcpSocket>

#include <exception>

namespace quorvel::local_cloud {

namespace {

QByteArray methodName(QHttpServerRequest::Method m) {
  switch (m) {
    case QHttpServerRequest::Method::Get: return "GET";
    case QHttpServerRequest::Method::Put: return "PUT";
    case QHttpServerRequest::Method::Delete: return "DELETE";
    case QHttpServerRequest::Method::Post: return "POST";
    case QHttpServerRequest::Method::Head: return "HEAD";
    case QHttpServerRequest::Method::Options: return "OPTIONS";
    case QHttpServerRequest::Method::Patch: return "PATCH";
    default: return "UNKNOWN";
  }
}

constexpr char kGuardProperty[] = "quorvel_request_size_guard";

// Watches what arrives on one connection before the HTTP server reads it, so that a request too big to
// serve is answered and the connection closed before its body is read whole.
class RequestSizeGuard final : public QObject {
 public:
  explicit RequestSizeGuard(QTcpSocket* socket) : QObject(socket), socket_(socket) {
    connect(socket, &QTcpSocket::readyRead, this, [this] { check(); });
  }

  // The request so far is answered; what comes next begins another.
  void requestAnswered() { received_ = 0; }

 private:
  void check() {
    if (refused_) {
      socket_->readAll();
      return;
    }
    const qint64 available = socket_->bytesAvailable();
    if (received_ == 0) {
      // The start of a request: its headers tell a body too big before any of it is taken in.
      const QByteArray head = socket_->peek(request_limits::kMaxHeaderBytes);
      const qsizetype end = head.indexOf("\r\n\r\n");
      if (end < 0 && head.size() >= request_limits::kMaxHeaderBytes) return refuse(431, "Request headers too large");
      if (end >= 0 && declaredLength(head.left(end)) > request_limits::kMaxBodyBytes) {
        return refuse(413, "Request payload size exceeds the limit");
      }
    }
    // The server takes in everything that arrives, so what is available now is new.
    received_ += available;
    if (received_ > request_limits::kMaxBodyBytes + request_limits::kMaxHeaderBytes) {
      return refuse(413, "Request payload size exceeds the limit");
    }
  }

  static qint64 declaredLength(const QByteArray& head) {
    for (const QByteArray& line : head.split('\n')) {
      const qsizetype colon = line.indexOf(':');
      if (colon < 0 || line.left(colon).trimmed().compare("content-length", Qt::CaseInsensitive) != 0) continue;
      bool ok = false;
      const qint64 length = line.mid(colon + 1).trimmed().toLongLong(&ok);
      return ok ? length : -1;
    }
    return 0;
  }

  void refuse(int status, const char* message) {
    refused_ = true;
    socket_->readAll();  // nothing of it reaches the HTTP server
    const QByteArray body = QByteArray(R"({"error":{"code":)") + QByteArray::number(status) + R"(,"message":")" +
                            message + R"(","status":"INVALID_ARGUMENT"}})";
    socket_->write("HTTP/1.1 " + QByteArray::number(status) + (status == 413 ? " Payload Too Large" : " Request Header Fields Too Large") +
                   "\r\nContent-Type: application/json; charset=utf-8\r\nContent-Length: " +
                   QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
    socket_->disconnectFromHost();
  }

  QTcpSocket* socket_;
  qint64 received_ = 0;
  bool refused_ = false;
};

// Gives every accepted connection its size guard before the HTTP server sees the connection.
class GuardedTcpServer final : public QTcpServer {
 protected:
  void incomingConnection(qintptr descriptor) override {
    auto* socket = new QTcpSocket(this);
    if (!socket->setSocketDescriptor(descriptor)) {
      delete socket;
      return;
    }
    socket->setProperty(kGuardProperty, QVariant::fromValue<QObject*>(new RequestSizeGuard(socket)));
    addPendingConnection(socket);
  }
};

// The one place that knows the 6.4 request-handling signature; every path goes to the back end.
class Adapter final : public QAbstractHttpServer {
 public:
  explicit Adapter(LocalCloudBackend& backend) : backend_(backend) {}

 protected:
  bool handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) override {
    HttpRequest in;
    in.method = methodName(request.method());
    in.path = request.url().path(QUrl::FullyDecoded);
    in.query = request.query();
    in.headers = request.headers();
    in.body = request.body();
    in.peer = socket->peerAddress().toString();
    if (auto* guard = static_cast<RequestSizeGuard*>(socket->property(kGuardProperty).value<QObject*>())) {
      guard->requestAnswered();
    }
    HttpReply out;
    try {
      out = backend_.handle(in);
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
    return true;
  }

  void missingHandler(const QHttpServerRequest& request, QTcpSocket* socket) override {
    makeResponder(request, socket).write(QHttpServerResponder::StatusCode::NotFound);
  }

 private:
  LocalCloudBackend& backend_;
};

}  // namespace

LocalCloudServer::LocalCloudServer(LocalCloudConfig config, QObject* parent)
    : QObject(parent), backend_(std::make_unique<LocalCloudBackend>(std::move(config))) {}

LocalCloudServer::~LocalCloudServer() = default;

quint16 LocalCloudServer::listen(quint16 port) {
  if (!backend_->isOpen()) return 0;
  http_ = std::make_unique<Adapter>(*backend_);
  auto* tcp = new GuardedTcpServer;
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

}  // namespace quorvel::local_cloud
