// The cloud clients against a loopback server that answers as no honest service would: replies that never
// end, stall or trickle, and JSON nested far past any real document.
#include "local_cloud_fixture.h"

#include "cloud/cloud_errors.h"
#include "cloud/identity_client.h"
#include "zorp_exception/errors.h"

#include <QHostAddress>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>

#include <functional>
#include <map>

namespace quorvel::cloud::test {
namespace {

// Serves every request of a connection with one behaviour, called once the request's head is in.
class HostileServer {
 public:
  using Behaviour = std::function<void(QTcpSocket*)>;
  explicit HostileServer(Behaviour behaviour) : behaviour_(std::move(behaviour)) {
    EXPECT_TRUE(server_.listen(QHostAddress::LocalHost, 0));
    QObject::connect(&server_, &QTcpServer::newConnection, &server_, [this] {
      while (QTcpSocket* socket = server_.nextPendingConnection()) {
        QObject::connect(socket, &QIODevice::readyRead, socket, [this, socket] {
          QByteArray& head = heads_[socket];
          head += socket->readAll();
          if (head.contains("\r\n\r\n") && !head.startsWith("served")) {
            head = "served";
            behaviour_(socket);
          }
        });
      }
    });
  }
  QString base() const { return QStringLiteral("http://127.0.0.1:%1").arg(server_.serverPort()); }

 private:
  QTcpServer server_;
  Behaviour behaviour_;
  std::map<QTcpSocket*, QByteArray> heads_;
};

// Writes `total` bytes of body after `head`, a chunk each time the last one has left, unless the peer goes.
void stream(QTcpSocket* socket, const QByteArray& head, qint64 total, const QByteArray& chunk) {
  socket->write(head);
  auto left = std::make_shared<qint64>(total);
  const auto more = [socket, left, chunk] {
    if (*left <= 0 || socket->state() != QAbstractSocket::ConnectedState || socket->bytesToWrite() > 0)
      return;
    *left -= chunk.size();
    socket->write(chunk);
    if (*left <= 0) socket->disconnectFromHost();
  };
  QObject::connect(socket, &QIODevice::bytesWritten, socket, more);
  more();
}

HttpResult sendTo(CloudHttp& http, const QString& url) { return await(http.send("GET", QUrl(url))); }

TEST(HostileRepliesTest, RepliesPastALimitFailAsTransportErrors) {
  CloudHttp http;
  CloudHttpLimits limits;
  limits.maxReplyBytes = 1 << 20;
  limits.idleTimeoutMs = 300;
  limits.totalTimeoutMs = 1500;
  http.setLimits(limits);
  const QByteArray chunk(64 * 1024, 'x');
  const QByteArray chunked = QByteArray::number(chunk.size(), 16) + "\r\n" + chunk + "\r\n";

  struct Case {
    const char* name;
    HostileServer::Behaviour behaviour;
    const char* error;
  };
  const std::vector<Case> cases = {
      {"declares 300 MB",
       [&](QTcpSocket* s) {
         stream(s, "HTTP/1.1 200 OK\r\nContent-Length: 300000000\r\n\r\n", 16 << 20, chunk);
       },
       "larger than"},
      {"no length, 16 MB of chunks",
       [&](QTcpSocket* s) {
         stream(s, "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n", 16 << 20, chunked);
       },
       "larger than"},
      {"stalls after its head",
       [](QTcpSocket* s) { s->write("HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n{\"a\":"); },
       "No reply within"},
      {"trickles a byte at a time",
       [](QTcpSocket* s) {
         s->write("HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n");
         auto* drip = new QTimer(s);
         QObject::connect(drip, &QTimer::timeout, s, [s] { s->write(" "); });
         drip->start(100);
       },
       "took longer than"},
  };
  for (const Case& c : cases) {
    HostileServer server(c.behaviour);
    std::optional<HttpResult> result;
    auto call = [&]() -> QCoro::Task<void> {
      result = co_await http.send("GET", QUrl(server.base() + "/doc"));
    };
    auto task = call();
    ASSERT_TRUE(QTest::qWaitFor([&] { return result.has_value(); }, 20000)) << c.name << ": no end";
    EXPECT_EQ(result->status, 0) << c.name;
    EXPECT_TRUE(result->transportError.contains(QLatin1String(c.error)))
        << c.name << ": " << result->transportError.toStdString();
    EXPECT_TRUE(result->body.isEmpty()) << c.name;
  }

  // An honest reply under the limits still comes through whole.
  HostileServer honest([](QTcpSocket* s) { s->write("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\n{}"); });
  const HttpResult fine = sendTo(http, honest.base() + "/doc");
  EXPECT_EQ(fine.status, 200);
  EXPECT_EQ(fine.body, QByteArray("{}"));
}

// A reply whose body is a zlib stream of `size` zero bytes (a "deflate" body), about a thousandth of that.
QByteArray deflatedZeros(qsizetype size) { return qCompress(QByteArray(size, '\0'), 9).mid(4); }

TEST(HostileRepliesTest, RepliesQtCouldNotDecodeAreTransportErrorsAndHonestErrorsKeepTheirBody) {
  CloudHttp http;
  const QByteArray bomb = deflatedZeros(200 << 20);
  const auto answer = [](QByteArray status, QByteArray headers, QByteArray body) {
    return [status, headers, body](QTcpSocket* s) {
      s->write("HTTP/1.1 " + status + "\r\n" + headers +
               "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body);
    };
  };
  struct Case {
    const char* name;
    HostileServer::Behaviour behaviour;
    int status;  // 0: a transport error without a body
    QByteArray body;
  };
  const QByteArray json = R"({"error":{"code":7,"message":"PERMISSION_DENIED"}})";
  const std::vector<Case> cases = {
      {"a 200 MB deflate bomb as 200", answer("200 OK", "Content-Encoding: deflate\r\n", bomb), 0, {}},
      {"a deflate bomb as 404", answer("404 Not Found", "Content-Encoding: deflate\r\n", bomb), 0, {}},
      {"a body that is no deflate stream",
       answer("200 OK", "Content-Encoding: deflate\r\n", "not deflated at all"),
       0,
       {}},
      {"a body that is no gzip stream",
       answer("200 OK", "Content-Encoding: gzip\r\n", "not gzipped at all"),
       0,
       {}},
      {"a small deflated body", answer("200 OK", "Content-Encoding: deflate\r\n", qCompress("{}").mid(4)),
       200, "{}"},
      {"400", answer("400 Bad Request", "", json), 400, json},
      {"401", answer("401 Unauthorized", "", json), 401, json},
      {"403", answer("403 Forbidden", "", json), 403, json},
      {"404", answer("404 Not Found", "", json), 404, json},
      {"409", answer("409 Conflict", "", json), 409, json},
      {"429", answer("429 Too Many Requests", "", json), 429, json},
      {"500", answer("500 Internal Server Error", "", json), 500, json},
      {"503", answer("503 Service Unavailable", "", json), 503, json},
      {"302", answer("302 Found", "Location: http://127.0.0.1:1/next\r\n", ""), 302, ""},
  };
  for (const Case& c : cases) {
    HostileServer server(c.behaviour);
    const HttpResult result = sendTo(http, server.base() + "/doc");
    EXPECT_EQ(result.status, c.status) << c.name << ": " << result.transportError.toStdString();
    EXPECT_EQ(result.body, c.body) << c.name << ": " << result.body.left(100).toStdString();
    EXPECT_EQ(result.transportError.isEmpty(), c.status != 0) << c.name;
  }
}

QByteArray nested(int depth) { return QByteArray(depth, '[') + QByteArray(depth, ']'); }

QString tokenWithPayload(const QByteArray& payload) {
  const auto part = [](const QByteArray& b) {
    return QString::fromLatin1(b.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
  };
  return part(R"({"alg":"none"})") + QLatin1Char('.') + part(payload) + QLatin1Char('.') + part("sig");
}

TEST(HostileRepliesTest, JsonNestedPastTheDepthLimitIsRefusedWithoutRecursion) {
  // Claims nested 60,000 deep are no claims; a real token's are read.
  EXPECT_EQ(jwtClaims(tokenWithPayload("{\"email\":" + nested(60000) + "}")), Json::object());
  EXPECT_EQ(jwtClaims(tokenWithPayload(R"({"email":"ana@example.com","n":[[1]]})"))["email"],
            "ana@example.com");
  // Brackets inside texts are text.
  EXPECT_FALSE(parseBoundedJson("{\"a\":\"" + QByteArray(500, '[') + "\\\"\"}", 4).is_discarded());
  EXPECT_TRUE(parseBoundedJson(nested(5), 4).is_discarded());

  // Through the identity client: an error reply, a reply and a token that nest that deep.
  MemorySessionStore store;
  QtScheduler scheduler;
  CloudHttp http;
  const QByteArray deepToken = tokenWithPayload("{\"exp\":" + nested(60000) + "}").toLatin1();
  const struct {
    const char* name;
    QByteArray status;
    QByteArray body;
    bool signsIn;
  } cases[] = {
      {"error", "400 Bad Request", "{\"error\":{\"message\":" + nested(60000) + "}}", false},
      {"reply", "200 OK", "{\"localId\":\"u1\",\"x\":" + nested(60000) + "}", false},
      {"token", "200 OK", "{\"localId\":\"u1\",\"refreshToken\":\"r\",\"idToken\":\"" + deepToken + "\"}",
       true},
  };
  for (const auto& c : cases) {
    HostileServer server([&](QTcpSocket* s) {
      s->write("HTTP/1.1 " + c.status + "\r\nContent-Type: application/json\r\nContent-Length: " +
               QByteArray::number(c.body.size()) + "\r\n\r\n" + c.body);
    });
    IdentityClient identity(CloudSettings::forLocalBackend(server.base(), QStringLiteral("p")), store,
                            scheduler, http);
    bool threw = false;
    try {
      await(identity.signUp(QString::fromUtf8("ana@example.com"), QString::fromUtf8("secret1")));
    } catch (const zorp::FirebaseAuthException&) {
      threw = true;
    }
    EXPECT_EQ(threw, !c.signsIn) << c.name;
    EXPECT_EQ(identity.currentUser().has_value(), c.signsIn) << c.name;
  }
}

}  // namespace
}  // namespace quorvel::cloud::test
