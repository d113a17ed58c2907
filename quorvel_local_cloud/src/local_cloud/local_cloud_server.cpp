#include "local_cloud/local_cloud_server.h"

#include <QAbstractHttpServer>
#include <QHostAddress>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QTcpSocket>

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
    const HttpReply out = backend_.handle(in);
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
  port_ = http_->listen(QHostAddress::LocalHost, port);
  backend_->setBaseUrl(baseUrl());
  return port_;
}

QString LocalCloudServer::baseUrl() const { return QStringLiteral("http://127.0.0.1:%1").arg(port_); }

}  // namespace quorvel::local_cloud
