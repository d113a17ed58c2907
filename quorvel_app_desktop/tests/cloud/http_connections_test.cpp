// The cloud client's connections: kept for the next request while the peer allows it, a request sent again
// only where that does no harm, and https only to a peer it can verify.
#include "local_cloud_fixture.h"

#include <QFile>
#include <QHostAddress>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QTcpServer>
#include <QTcpSocket>

#include <functional>
#include <map>
#include <memory>

namespace quorvel::cloud::test {
namespace {

QByteArray tlsFixture(const char* name) {
  QFile file(QStringLiteral(QUORVEL_TLS_FIXTURES "/") + QLatin1String(name));
  EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name;
  return file.readAll();
}

// Answers each request of each connection in turn. `answer` gets the request's head and how many requests
// the connection carried before it; it writes the reply, or closes.
class KeepAliveServer {
 public:
  struct Request {
    int connection;  // 1 for the first connection
    QByteArray head;
  };
  using Answer = std::function<void(QTcpSocket*, const QByteArray& head, int earlierOnConnection)>;

  explicit KeepAliveServer(Answer answer, bool tls = false) : answer_(std::move(answer)) {
    if (tls) {
      auto server = std::make_unique<QSslServer>();
      QSslConfiguration config = QSslConfiguration::defaultConfiguration();
      config.setLocalCertificate(QSslCertificate(tlsFixture("loopback_cert.pem")));
      config.setPrivateKey(QSslKey(tlsFixture("loopback_key.pem"), QSsl::Rsa));
      server->setSslConfiguration(config);
      server_ = std::move(server);
    } else {
      server_ = std::make_unique<QTcpServer>();
    }
    QObject::connect(server_.get(), &QTcpServer::pendingConnectionAvailable, server_.get(), [this] {
      while (QTcpSocket* socket = server_->nextPendingConnection()) {
        const int number = ++connections;
        QObject::connect(socket, &QIODevice::readyRead, socket,
                         [this, socket, number] { take(socket, number); });
        take(socket, number);
      }
    });
    EXPECT_TRUE(server_->listen(QHostAddress::LocalHost, 0));
    scheme_ = tls ? QStringLiteral("https") : QStringLiteral("http");
  }
  QString base() const { return QStringLiteral("%1://127.0.0.1:%2").arg(scheme_).arg(server_->serverPort()); }

  int connections = 0;
  std::vector<Request> requests;

 private:
  void take(QTcpSocket* socket, int number) {
    QByteArray& in = pending_[socket];
    in += socket->readAll();
    for (qsizetype end = in.indexOf("\r\n\r\n"); end >= 0; end = in.indexOf("\r\n\r\n")) {
      const QByteArray head = in.left(end + 2);
      qsizetype length = 0;
      for (const QByteArray& line : head.split('\n')) {
        if (line.toLower().startsWith("content-length:")) length = line.mid(15).trimmed().toLongLong();
      }
      if (in.size() < end + 4 + length) return;
      in.remove(0, end + 4 + length);
      const int earlier = static_cast<int>(std::count_if(
          requests.begin(), requests.end(), [number](const Request& r) { return r.connection == number; }));
      requests.push_back({number, head});
      answer_(socket, head, earlier);
      if (socket->state() != QAbstractSocket::ConnectedState) return;
    }
  }

  Answer answer_;
  std::unique_ptr<QTcpServer> server_;
  QString scheme_;
  std::map<QTcpSocket*, QByteArray> pending_;
};

HttpResult call(CloudHttp& http, const QByteArray& method, const QString& url) {
  return await(http.send(method, QUrl(url), QByteArray(), {{"Content-Type", "application/json"}}));
}

TEST(HttpConnectionsTest, AConnectionCarriesTheNextRequestOnlyAfterAWholeReplyThatKeptIt) {
  // What the server answers to the n-th request, and the connection the request is expected on.
  const struct {
    QByteArray reply;
    int connection;
  } steps[] = {
      {"HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\n{}", 1},
      {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\n{}\r\n0\r\n\r\n", 1},
      {"HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\n{}", 1},
      {"HTTP/1.1 200 OK\r\n\r\n{}", 2},  // ends with the close
      {"HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\n{}", 3},
      {"HTTP/1.1 404 Not Found\r\nContent-Length: 2\r\n\r\n{}", 4},
      {"HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\n{}", 4},
  };
  std::size_t next = 0;
  KeepAliveServer server([&](QTcpSocket* s, const QByteArray&, int) {
    if (next == std::size(steps)) {
      s->abort();
      return;
    }
    const QByteArray reply = steps[next++].reply;
    s->write(reply);
    if (reply.contains("Connection: close") || (!reply.contains("Length:") && !reply.contains("chunked")))
      s->disconnectFromHost();
  });
  CloudHttp http;
  for (std::size_t i = 0; i < std::size(steps); ++i) {
    const HttpResult result = call(http, "GET", server.base() + QStringLiteral("/doc/%1").arg(i));
    EXPECT_EQ(result.body, QByteArray("{}")) << i << ": " << result.transportError.toStdString();
    ASSERT_EQ(server.requests.size(), i + 1);
    EXPECT_EQ(server.requests[i].connection, steps[i].connection) << i;
  }

  // The request as it goes: the target with its query, the host, no coding asked for, and a length for a
  // POST without a body.
  const HttpResult posted =
      call(http, "POST", server.base() + QStringLiteral("/v1/accounts:lookup?key=k%2F1"));
  EXPECT_EQ(posted.status, 0);  // the steps are used up: the server closed without an answer
  const QByteArray head = server.requests.back().head;
  EXPECT_TRUE(head.startsWith("POST /v1/accounts:lookup?key=k%2F1 HTTP/1.1\r\n")) << head.toStdString();
  EXPECT_TRUE(
      head.contains("\r\nHost: 127.0.0.1:" + QByteArray::number(QUrl(server.base()).port()) + "\r\n"));
  EXPECT_TRUE(head.contains("\r\nContent-Length: 0\r\n"));
  EXPECT_TRUE(head.contains("\r\nContent-Type: application/json\r\n"));
  EXPECT_FALSE(head.toLower().contains("accept-encoding"));

  // A header value that would start a line of its own (a header or a request of the sender's choice) is
  // never sent.
  const std::size_t before = server.requests.size();
  const HttpResult split = await(http.send("GET", QUrl(server.base() + "/doc"), QByteArray(),
                                           {{"Authorization", "Bearer t\r\nX-Admin: 1"}}));
  EXPECT_EQ(split.status, 0);
  EXPECT_TRUE(split.transportError.contains(QLatin1String("line break")))
      << split.transportError.toStdString();
  EXPECT_EQ(server.requests.size(), before);
}

TEST(HttpConnectionsTest, ARequestOnAKeptConnectionThePeerDroppedIsSentAgainOnlyWhenThatIsHarmless) {
  const struct {
    QByteArray method;
    bool sentAgain;
  } cases[] = {{"GET", true}, {"PUT", true}, {"DELETE", true}, {"POST", false}, {"PATCH", false}};
  for (const auto& c : cases) {
    // The second request of a connection finds it closed by the peer, as when the peer's idle time-out
    // closes it while the request is on its way.
    KeepAliveServer server([](QTcpSocket* s, const QByteArray&, int earlier) {
      if (earlier > 0) {
        s->abort();
        return;
      }
      s->write("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\n{}");
    });
    CloudHttp http;
    ASSERT_EQ(call(http, "GET", server.base() + "/first").status, 200);
    const HttpResult result = call(http, c.method, server.base() + "/second");
    const auto sent = std::count_if(server.requests.begin(), server.requests.end(),
                                    [&](const auto& r) { return r.head.startsWith(c.method + " /second "); });
    if (c.sentAgain) {
      EXPECT_EQ(result.status, 200) << c.method.constData() << ": " << result.transportError.toStdString();
      EXPECT_EQ(sent, 2) << c.method.constData();
      EXPECT_EQ(server.connections, 2) << c.method.constData();
    } else {
      EXPECT_EQ(result.status, 0) << c.method.constData();
      EXPECT_FALSE(result.transportError.isEmpty()) << c.method.constData();
      EXPECT_EQ(sent, 1) << c.method.constData();
    }
  }
}

TEST(HttpConnectionsTest, HttpsGoesOnlyToAPeerVerifiedByTheAuthoritiesItTrusts) {
  KeepAliveServer server([](QTcpSocket* s, const QByteArray&,
                            int) { s->write("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\n{}"); },
                         true);
  CloudHttp trusting(QList<QSslCertificate>{QSslCertificate(tlsFixture("loopback_cert.pem"))});
  for (int i = 0; i < 2; ++i) {
    const HttpResult result = call(trusting, "GET", server.base() + "/doc");
    EXPECT_EQ(result.status, 200) << result.transportError.toStdString();
    EXPECT_EQ(result.body, QByteArray("{}"));
  }
  EXPECT_EQ(server.connections, 1);  // the second request went on the kept connection

  CloudHttp untrusting;
  const HttpResult refused = call(untrusting, "GET", server.base() + "/doc");
  EXPECT_EQ(refused.status, 0);
  EXPECT_FALSE(refused.transportError.isEmpty());
  EXPECT_EQ(server.requests.size(), 2u);  // nothing of the request reached the unverified peer
}

}  // namespace
}  // namespace quorvel::cloud::test
