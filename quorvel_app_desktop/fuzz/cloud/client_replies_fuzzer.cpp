// The identity, token and database replies as the cloud clients read them: a loopback HTTP server of this
// target answers every request with the input's bytes, and the clients' calls give their values or throw,
// never crash. The first byte picks the call and the HTTP status; the rest is the reply's body.
#include "cloud/cloud_http.h"
#include "cloud/cloud_settings.h"
#include "cloud/document_client.h"
#include "cloud/identity_client.h"
#include "quorvel_async/qt_scheduler.h"

#include <QCoreApplication>
#include <QHash>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>

#include <qcoro/qcorotask.h>

#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>

namespace {

using namespace quorvel::cloud;
using quorvel::QtScheduler;
using Json = nlohmann::ordered_json;

// Answers each request, once its head and body are in, with the current reply; one request per connection.
class ReplyServer {
 public:
  ReplyServer() {
    server_.listen(QHostAddress::LocalHost, 0);
    QObject::connect(&server_, &QTcpServer::newConnection, [this] {
      while (QTcpSocket* socket = server_.nextPendingConnection()) {
        QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { answerWhenRead(socket); });
      }
    });
  }
  QString baseUrl() const { return QStringLiteral("http://127.0.0.1:%1").arg(server_.serverPort()); }
  int status = 200;
  QByteArray body;

 private:
  void answerWhenRead(QTcpSocket* socket) {
    QByteArray& in = pending_[socket];
    in += socket->readAll();
    const qsizetype end = in.indexOf("\r\n\r\n");
    if (end < 0) return;
    qsizetype length = 0;
    for (const QByteArray& line : in.left(end).split('\n')) {
      if (line.toLower().startsWith("content-length:")) length = line.mid(15).trimmed().toLongLong();
    }
    if (in.size() < end + 4 + length) return;
    pending_.remove(socket);
    socket->write("HTTP/1.1 " + QByteArray::number(status) +
                  " Status\r\nContent-Type: application/json\r\n"
                  "Connection: close\r\nContent-Length: " +
                  QByteArray::number(body.size()) + "\r\n\r\n" + body);
    socket->disconnectFromHost();
  }

  QTcpServer server_;
  QHash<QTcpSocket*, QByteArray> pending_;
};

struct Clients {
  explicit Clients(const CloudSettings& settings)
      : identity(settings, store, scheduler, http), documents(settings, identity, scheduler, http) {}
  MemorySessionStore store;
  QtScheduler scheduler;
  CloudHttp http;
  IdentityClient identity;
  DocumentClient documents;
};

ReplyServer* server = nullptr;

constexpr int kStatuses[4] = {200, 200, 400, 503};

QCoro::Task<void> call(Clients& c, int which) {
  switch (which) {
    case 0:
      co_await c.identity.signInWithPassword(QStringLiteral("a@example.com"), QStringLiteral("secret1"));
      break;
    case 1:
      co_await c.identity.signInWithIdp(QStringLiteral("google.com"), QStringLiteral("t"), {});
      break;
    case 2:
      co_await c.identity.reload();
      break;
    case 3:
      co_await c.identity.idToken(true);
      break;
    case 4:
      co_await c.identity.fetchSignInMethods(QStringLiteral("a@example.com"));
      break;
    case 5:
      co_await c.documents.getDocument(QStringLiteral("users"), QStringLiteral("u1"));
      break;
    case 6:
      co_await c.documents.queryEqual(QStringLiteral("users"), QStringLiteral("email"), "a@example.com", 2);
      break;
    default:
      co_await c.documents.list(QStringLiteral("users"));
      break;
  }
}

QCoro::Task<void> attempt(Clients& c, int which) {
  try {
    co_await call(c, which);
  } catch (const std::exception&) {
    // a refused reply is an error for the caller, never a crash
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  static QCoreApplication app(*argc, *argv);
  static ReplyServer replies;
  server = &replies;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  server->status = kStatuses[(data[0] >> 3) & 3];
  server->body = QByteArray(reinterpret_cast<const char*>(data + 1), static_cast<qsizetype>(size - 1));
  Clients c(CloudSettings::forLocalBackend(server->baseUrl(), QStringLiteral("fuzz"), QStringLiteral("key")));
  // Signed in with a token that is still good, so that the calls that need one go out at once.
  c.store.save(SessionTokens{QStringLiteral("u1"), QStringLiteral("a.b.c"), QStringLiteral("r"),
                             c.scheduler.nowMs() + 3600 * 1000});
  c.identity.restore();
  QCoro::waitFor(attempt(c, data[0] & 7));
  return 0;
}
