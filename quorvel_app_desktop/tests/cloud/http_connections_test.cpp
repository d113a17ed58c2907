// The cloud client's connections: kept for the next request while the peer allows it, a request sent again
// only where that does no harm, and https only to a peer it can verify.
#include "local_cloud_fixture.h"

#include <QFile>
#include <QHostAddress>
#include <QNetworkProxy>
#include <QNetworkProxyFactory>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <functional>
#include <map>
#include <memory>

namespace quorvel::cloud::test {
namespace {

QByteArray readFixture(const QString& path) {
  QFile file(path);
  EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
  return file.readAll();
}

QByteArray tlsFixture(const char* name) {
  return readFixture(QStringLiteral(QUORVEL_TLS_FIXTURES "/") + QLatin1String(name));
}

// A certificate and key for "cloud.invalid", a host only the test proxy resolves.
QByteArray cloudInvalidFixture(const char* name) {
  return readFixture(QStringLiteral(QUORVEL_CLOUD_TEST_FIXTURES "/") + QLatin1String(name));
}

struct TlsIdentity {
  QByteArray certificate;
  QByteArray key;
};
TlsIdentity loopbackIdentity() { return {tlsFixture("loopback_cert.pem"), tlsFixture("loopback_key.pem")}; }

// Answers each request of each connection in turn. `answer` gets the request's head and how many requests
// the connection carried before it; it writes the reply, or closes.
class KeepAliveServer {
 public:
  struct Request {
    int connection;  // 1 for the first connection
    QByteArray head;
  };
  using Answer = std::function<void(QTcpSocket*, const QByteArray& head, int earlierOnConnection)>;

  explicit KeepAliveServer(Answer answer, bool tls = false, const TlsIdentity& identity = loopbackIdentity())
      : answer_(std::move(answer)) {
    if (tls) {
      auto server = std::make_unique<QSslServer>();
      QSslConfiguration config = QSslConfiguration::defaultConfiguration();
      config.setLocalCertificate(QSslCertificate(identity.certificate));
      config.setPrivateKey(QSslKey(identity.key, QSsl::Rsa));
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
  // The same server under a name only the test proxy knows.
  QString namedBase() const {
    return QStringLiteral("%1://cloud.invalid:%2").arg(scheme_).arg(server_->serverPort());
  }
  // The connection that carried the last request.
  QTcpSocket* lastSocket = nullptr;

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
      lastSocket = socket;
      answer_(socket, head, earlier);
      if (socket->state() != QAbstractSocket::ConnectedState) return;
    }
  }

  Answer answer_;
  std::unique_ptr<QTcpServer> server_;
  QString scheme_;
  std::map<QTcpSocket*, QByteArray> pending_;
};

// The program's log lines while it lives.
class LogLines {
 public:
  LogLines() {
    lines().clear();
    previous_ = qInstallMessageHandler(
        [](QtMsgType, const QMessageLogContext&, const QString& text) { lines().append(text); });
  }
  ~LogLines() { qInstallMessageHandler(previous_); }
  static QStringList& lines() {
    static QStringList kept;
    return kept;
  }

 private:
  QtMessageHandler previous_;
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

// The reply a server gives to a request for "/<n>" when it answers honestly.
QByteArray ownReply(const QByteArray& head) {
  const QByteArray body = "reply to " + head.split(' ').value(1);
  return "HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
}

TEST(HttpConnectionsTest, EachCallGetsItsOwnReplyWhateverElseComesOnAKeptConnection) {
  const QByteArray smuggled = "HTTP/1.1 200 OK\r\nContent-Length: 8\r\n\r\nsmuggled";
  const auto writes = [](QByteArray bytes) {
    return [bytes](QTcpSocket* s) {
      s->write(bytes);
      s->flush();  // in the client's kernel buffer before its next call starts
    };
  };
  const auto closes = [](QTcpSocket* s) { s->disconnectFromHost(); };
  struct Case {
    const char* name;
    QByteArray firstMethod;
    QByteArray firstReply;
    int firstStatus;
    // What the server does on the first connection once the first call has its reply.
    std::function<void(QTcpSocket*)> between;
    // The next call starts only once the client let that connection go (else at once).
    bool settle;
  };
  const QByteArray ok1 = ownReply("GET /1 HTTP/1.1");
  const QByteArray headOnly =
      "HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(smuggled.size()) + "\r\n\r\n";
  const std::vector<Case> cases = {
      {"a 204, then a stray reply; the next call at once", "GET", "HTTP/1.1 204 No Content\r\n\r\n", 204,
       writes(smuggled), false},
      {"a 204, then a stray reply; the next call later", "GET", "HTTP/1.1 204 No Content\r\n\r\n", 204,
       writes(smuggled), true},
      {"a stray reply while the connection waits; the next call at once", "GET", ok1, 200, writes(smuggled),
       false},
      {"a stray reply while the connection waits; the next call later", "GET", ok1, 200, writes(smuggled),
       true},
      {"a 304 with a body", "GET", "HTTP/1.1 304 Not Modified\r\n\r\n" + smuggled, 304, nullptr, false},
      {"a 304 whose body comes later", "GET", "HTTP/1.1 304 Not Modified\r\n\r\n", 304, writes(smuggled),
       false},
      {"a HEAD answered with a body", "HEAD", headOnly + smuggled, 200, nullptr, false},
      {"a HEAD whose body comes later", "HEAD", headOnly, 200, writes(smuggled), false},
      {"a close between two requests", "GET", ok1, 200, closes, false},
  };
  for (const Case& c : cases) {
    QTcpSocket* first = nullptr;
    KeepAliveServer server([&](QTcpSocket* s, const QByteArray& head, int) {
      if (head.split(' ').value(1) == "/1") {
        first = s;
        s->write(c.firstReply);
      } else {
        s->write(ownReply(head));
      }
    });
    CloudHttp http;
    const HttpResult one = call(http, c.firstMethod, server.base() + "/1");
    EXPECT_EQ(one.status, c.firstStatus) << c.name << ": " << one.transportError.toStdString();
    EXPECT_NE(one.body, QByteArray("smuggled")) << c.name;
    ASSERT_NE(first, nullptr) << c.name;
    if (c.between) c.between(first);
    if (c.settle) {
      EXPECT_TRUE(QTest::qWaitFor([&] { return first->state() == QAbstractSocket::UnconnectedState; }))
          << c.name;
    }
    for (const char* path : {"/2", "/3"}) {
      const HttpResult next = call(http, "GET", server.base() + path);
      EXPECT_EQ(next.status, 200) << c.name << " " << path << ": " << next.transportError.toStdString();
      EXPECT_EQ(next.body, "reply to " + QByteArray(path)) << c.name << " " << path;
    }
  }
}

// A loopback HTTP proxy that forwards plain requests (absolute-form) and opens tunnels (CONNECT), and
// resolves one host more than the machine: "cloud.invalid", at 127.0.0.1 (any other host gets 502). It keeps
// each request line it was sent (a tunnel's and a connection's first). A silent one reads and never answers.
class TestProxy {
 public:
  enum class Mode { relay, refuse, askCredentials, silent };
  explicit TestProxy(Mode mode = Mode::relay) : mode_(mode) {
    EXPECT_TRUE(server_.listen(QHostAddress::LocalHost, 0));
    QObject::connect(&server_, &QTcpServer::newConnection, &server_, [this] {
      while (QTcpSocket* client = server_.nextPendingConnection()) {
        QObject::connect(client, &QIODevice::readyRead, client, [this, client] { take(client); });
      }
    });
  }
  QNetworkProxy proxy() const {
    return QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), server_.serverPort());
  }
  QByteArray url() const { return "http://127.0.0.1:" + QByteArray::number(server_.serverPort()); }

  QByteArrayList requestLines;

 private:
  void take(QTcpSocket* client) {
    QByteArray& in = pending_[client];
    in += client->readAll();
    if (QTcpSocket* upstream = upstream_[client]) {
      upstream->write(std::exchange(in, {}));
      return;
    }
    const qsizetype end = in.indexOf("\r\n\r\n");
    if (end < 0) return;
    const QByteArray line = in.left(in.indexOf("\r\n"));
    requestLines.push_back(line);
    const QList<QByteArray> parts = line.split(' ');
    const bool tunnel = parts.value(0) == "CONNECT";
    const QUrl target(QString::fromLatin1(tunnel ? "//" + parts.value(1) : parts.value(1)));
    const auto refuse = [client](const QByteArray& status, const QByteArray& headers = {}) {
      client->write("HTTP/1.1 " + status + "\r\n" + headers +
                    "Content-Length: 0\r\nConnection: close\r\n\r\n");
      client->disconnectFromHost();
    };
    if (mode_ == Mode::silent) return;
    if (mode_ == Mode::refuse) return refuse("403 Forbidden");
    if (mode_ == Mode::askCredentials)
      return refuse("407 Proxy Authentication Required", "Proxy-Authenticate: Basic realm=\"test\"\r\n");
    if (target.host() != QLatin1String("cloud.invalid")) return refuse("502 Bad Gateway");
    auto* upstream = new QTcpSocket(client);
    upstream_[client] = upstream;
    QObject::connect(upstream, &QIODevice::readyRead, client,
                     [client, upstream] { client->write(upstream->readAll()); });
    QObject::connect(upstream, &QAbstractSocket::disconnected, client,
                     [client] { client->disconnectFromHost(); });
    QObject::connect(client, &QAbstractSocket::disconnected, upstream,
                     [upstream] { upstream->disconnectFromHost(); });
    if (tunnel) {
      QObject::connect(upstream, &QAbstractSocket::connected, client,
                       [client] { client->write("HTTP/1.1 200 Connection established\r\n\r\n"); });
      in.remove(0, end + 4);
    }
    upstream->connectToHost(QHostAddress::LocalHost, static_cast<quint16>(target.port()));
    upstream->write(std::exchange(in, {}));
  }

  Mode mode_;
  QTcpServer server_;
  std::map<QTcpSocket*, QByteArray> pending_;
  std::map<QTcpSocket*, QTcpSocket*> upstream_;
};

// Names the proxy the way a user or the program does, and puts the defaults back after the test.
class ProxySettings {
 public:
  enum class Source { environment, application };
  ProxySettings(Source source, const QByteArray& proxyUrl, const QByteArray& noProxy = {}) {
    if (source == Source::environment) {
      QNetworkProxyFactory::setUseSystemConfiguration(true);
      qputenv("http_proxy", proxyUrl);
      qputenv("https_proxy", proxyUrl);
      if (!noProxy.isEmpty()) qputenv("no_proxy", noProxy);
    } else {
      const QUrl url(QString::fromLatin1(proxyUrl));
      QNetworkProxy::setApplicationProxy(QNetworkProxy(QNetworkProxy::HttpProxy, url.host(), url.port()));
    }
  }
  ~ProxySettings() {
    for (const char* name : {"http_proxy", "https_proxy", "no_proxy"}) qunsetenv(name);
    QNetworkProxy::setApplicationProxy(QNetworkProxy(QNetworkProxy::NoProxy));
    QNetworkProxyFactory::setUseSystemConfiguration(true);
  }
  ProxySettings(const ProxySettings&) = delete;
  ProxySettings& operator=(const ProxySettings&) = delete;
};

const char* sourceName(ProxySettings::Source source) {
  return source == ProxySettings::Source::environment ? "environment" : "application proxy";
}

TEST(HttpConnectionsTest, RequestsGoThroughTheProxyQtChoosesAndLoopbackGoesStraight) {
  const TlsIdentity named{cloudInvalidFixture("cloud_invalid_cert.pem"),
                          cloudInvalidFixture("cloud_invalid_key.pem")};
  const auto ok = [](QTcpSocket* s, const QByteArray&, int) {
    s->write("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\n{}");
  };
  for (const auto source : {ProxySettings::Source::environment, ProxySettings::Source::application}) {
    for (const bool tls : {false, true}) {
      const std::string name = std::string(sourceName(source)) + (tls ? ", https" : ", http");
      KeepAliveServer origin(ok, tls, named);
      KeepAliveServer loopback(ok);
      TestProxy proxy;
      const ProxySettings settings(source, proxy.url());
      CloudHttp http(QList<QSslCertificate>{QSslCertificate(named.certificate)});

      // Twice: the second request goes on the connection the first opened through the proxy.
      for (int i = 0; i < 2; ++i) {
        const HttpResult result = call(http, "GET", origin.namedBase() + "/probe?q=1");
        EXPECT_EQ(result.status, 200) << name << ": " << result.transportError.toStdString();
        EXPECT_EQ(result.body, QByteArray("{}")) << name;
      }
      const QByteArray authority = "cloud.invalid:" + QByteArray::number(QUrl(origin.base()).port());
      ASSERT_EQ(origin.requests.size(), 2u) << name;
      EXPECT_EQ(origin.connections, 1) << name;
      const QByteArray line = origin.requests[0].head.left(origin.requests[0].head.indexOf("\r\n"));
      EXPECT_TRUE(origin.requests[0].head.contains("\r\nHost: " + authority + "\r\n")) << name;
      if (tls) {
        EXPECT_EQ(proxy.requestLines, QByteArrayList{"CONNECT " + authority + " HTTP/1.1"}) << name;
        EXPECT_EQ(line, "GET /probe?q=1 HTTP/1.1") << name;
      } else {
        EXPECT_EQ(proxy.requestLines, QByteArrayList{"GET http://" + authority + "/probe?q=1 HTTP/1.1"})
            << name;
        EXPECT_EQ(line, proxy.requestLines.value(0)) << name;
      }

      // Loopback hosts never go through a proxy.
      for (const QString& host : {QStringLiteral("127.0.0.1"), QStringLiteral("localhost")}) {
        QUrl url(loopback.base() + "/local");
        url.setHost(host);
        const HttpResult local = call(http, "GET", url.toString());
        EXPECT_EQ(local.status, 200) << name << " " << host.toStdString() << ": "
                                     << local.transportError.toStdString();
      }
      EXPECT_EQ(proxy.requestLines.size(), 1) << name;
    }
  }

  // A host the environment exempts goes straight, where nobody knows it.
  TestProxy proxy;
  KeepAliveServer origin(ok);
  const ProxySettings settings(ProxySettings::Source::environment, proxy.url(), "cloud.invalid");
  CloudHttp http;
  const HttpResult exempt = call(http, "GET", origin.namedBase() + "/probe");
  EXPECT_EQ(exempt.status, 0);
  EXPECT_FALSE(exempt.transportError.isEmpty());
  EXPECT_TRUE(proxy.requestLines.isEmpty());
}

TEST(HttpConnectionsTest, AProxyThatFailsTheRequestItselfIsATransportErrorNamingIt) {
  QTcpServer closed;
  ASSERT_TRUE(closed.listen(QHostAddress::LocalHost, 0));
  const QByteArray closedUrl = "http://127.0.0.1:" + QByteArray::number(closed.serverPort());
  closed.close();
  struct Case {
    const char* name;
    TestProxy::Mode mode;
    bool noProxyListening;
    const char* error;
    ProxyFailure::Kind kind;
    int status;
    const char* host = "cloud.invalid";
    bool tunnelOnly =
        false;  // a plain request's refusal is an answer, the call's (the identity errors say whose)
  };
  const Case cases[] = {
      {"refuses the tunnel", TestProxy::Mode::refuse, false, "proxy", ProxyFailure::Kind::refused, 403,
       "cloud.invalid", true},
      {"asks for credentials", TestProxy::Mode::askCredentials, false, "asks for credentials",
       ProxyFailure::Kind::credentials, 407},
      {"is not there", TestProxy::Mode::relay, true, "proxy", ProxyFailure::Kind::unreachable, 0},
      // Its 502 to CONNECT: Qt tells no status but 403, 404, 405, 407 and 503 apart.
      {"cannot reach the host", TestProxy::Mode::relay, false, "proxy", ProxyFailure::Kind::gateway, 0,
       "elsewhere.invalid", true},
      {"takes the connection and never answers", TestProxy::Mode::silent, false, "no answer within 0.3 s",
       ProxyFailure::Kind::silent, 0},
  };
  for (const Case& c : cases) {
    for (const char* scheme : {"http", "https"}) {
      if (c.tunnelOnly && qstrcmp(scheme, "http") == 0) continue;
      const std::string name = std::string(c.name) + ", " + scheme;
      TestProxy proxy(c.mode);
      const ProxySettings settings(ProxySettings::Source::application,
                                   c.noProxyListening ? closedUrl : proxy.url());
      CloudHttp http;
      CloudHttpLimits limits;
      limits.idleTimeoutMs = 300;
      http.setLimits(limits);
      const LogLines log;
      const HttpResult result =
          call(http, "GET", QString::fromLatin1(scheme) + "://" + QLatin1String(c.host) + ":9/probe");
      // Logged as the proxy's, in the words of the log.
      EXPECT_EQ(LogLines::lines().filter(QStringLiteral("cloud: the proxy")),
                QStringList{QStringLiteral("cloud: ") + describeProxyFailure(result.proxyFailure)})
          << name;
      EXPECT_EQ(result.status, 0) << name;
      EXPECT_TRUE(result.transportError.contains(QLatin1String(c.error), Qt::CaseInsensitive))
          << name << ": " << result.transportError.toStdString();
      EXPECT_TRUE(result.body.isEmpty()) << name;
      // Told as the proxy's own failure, with the proxy's address.
      EXPECT_EQ(result.proxyFailure.kind, c.kind) << name;
      EXPECT_EQ(result.proxyFailure.status, c.status) << name;
      const QUrl proxyUrl(QString::fromLatin1(c.noProxyListening ? closedUrl : proxy.url()));
      EXPECT_EQ(result.proxyFailure.proxy, QStringLiteral("127.0.0.1:%1").arg(proxyUrl.port())) << name;
      EXPECT_EQ(result.proxyFailure.waitedMs, c.kind == ProxyFailure::Kind::silent ? 300 : 0) << name;
    }
  }

  // Silence at the far end of a tunnel the proxy opened is the service's, not the proxy's.
  const TlsIdentity named{cloudInvalidFixture("cloud_invalid_cert.pem"),
                          cloudInvalidFixture("cloud_invalid_key.pem")};
  KeepAliveServer silentOrigin([](QTcpSocket*, const QByteArray&, int) {}, true, named);
  TestProxy proxy;
  const ProxySettings settings(ProxySettings::Source::application, proxy.url());
  CloudHttp http(QList<QSslCertificate>{QSslCertificate(named.certificate)});
  CloudHttpLimits limits;
  limits.idleTimeoutMs = 300;
  http.setLimits(limits);
  const HttpResult result = call(http, "GET", silentOrigin.namedBase() + "/probe");
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(silentOrigin.requests.size(), 1u);
  EXPECT_FALSE(result.proxyFailure) << result.transportError.toStdString();
}

}  // namespace
}  // namespace quorvel::cloud::test
