// The cloud clients against a loopback server that answers as no honest service would: replies that never
// end, stall or trickle, and JSON nested far past any real document.
#include "local_cloud_fixture.h"

#include "answering_google_page.h"
#include "cloud/cloud_errors.h"
#include "cloud/google_desktop_sign_in.h"
#include "cloud/identity_client.h"
#include "cloud/local_route.h"
#include "zorp_exception/errors.h"

#include <QHostAddress>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>

#include <functional>
#include <map>

#include "../platform/endless_http_server.h"

#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace quorvel::cloud::test {
namespace {

// Serves every request of a connection with one behaviour, called once the request's head is in.
class HostileServer {
 public:
  using Behaviour = std::function<void(QTcpSocket*)>;
  // Port 0 lets the system pick a free port, which base() reads back. The behaviour runs at most
  // once per connection, however many times readyRead fires for it.
  explicit HostileServer(Behaviour behaviour) : behaviour_(std::move(behaviour)) {
    EXPECT_TRUE(server_.listen(QHostAddress::LocalHost, 0));
    QObject::connect(&server_, &QTcpServer::newConnection, &server_, [this] {
      // One newConnection signal may stand for several waiting sockets, so they are drained in a
      // loop.
      while (QTcpSocket* socket = server_.nextPendingConnection()) {
        QObject::connect(socket, &QIODevice::readyRead, socket, [this, socket] {
          QByteArray& head = heads_[socket];
          head += socket->readAll();
          // A head may come in pieces, so the bytes gather until the blank line. The marker then
          // replaces them: later bytes are appended behind "served", and the behaviour is not
          // called again even if they hold another blank line.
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
  // The sockets stay children of server_ until it goes, so a key is not reused by a later
  // connection while the map lives.
  std::map<QTcpSocket*, QByteArray> heads_;
};

// Writes `total` bytes of body after `head`, a chunk each time the last one has left, unless the peer goes.
void stream(QTcpSocket* socket, const QByteArray& head, qint64 total, const QByteArray& chunk) {
  socket->write(head);
  // The count is shared because connect() keeps its own copy of the lambda while this function
  // calls another. Both must take from the same remainder.
  auto left = std::make_shared<qint64>(total);
  const auto more = [socket, left, chunk] {
    // Nothing is added while bytes are still queued, so at most one chunk waits in this process. A
    // peer that has gone ends the stream here, since no later call gets past the state check.
    if (*left <= 0 || socket->state() != QAbstractSocket::ConnectedState || socket->bytesToWrite() > 0)
      return;
    *left -= chunk.size();
    socket->write(chunk);
    // The total counts whole pieces, framing included, and is rounded up to the next piece: 16 MiB
    // in pieces of 64 KiB makes 256 writes. A chunked body gets no closing zero chunk, just the
    // close of the connection.
    if (*left <= 0) socket->disconnectFromHost();
  };
  QObject::connect(socket, &QIODevice::bytesWritten, socket, more);
  more();
}

HttpResult sendTo(CloudHttp& http, const QString& url) { return await(http.send("GET", QUrl(url))); }

// The cases run into three different limits, and the text of the error tells which one ended the
// call. One client serves them all, so a failed call must also leave it fit for the next.
TEST(HostileRepliesTest, RepliesPastALimitFailAsTransportErrors) {
  CloudHttp http;
  CloudHttpLimits limits;
  limits.maxReplyBytes = 1 << 20;
  // Three times the 100 ms between the trickled bytes below. The trickle therefore never counts as
  // idle, and the total limit is what has to end it.
  limits.idleTimeoutMs = 300;
  limits.totalTimeoutMs = 1500;
  http.setLimits(limits);
  const QByteArray chunk(64 * 1024, 'x');
  // Chunk sizes are written in hex: 65536 becomes "10000", then the data and its own line end.
  const QByteArray chunked = QByteArray::number(chunk.size(), 16) + "\r\n" + chunk + "\r\n";

  struct Case {
    const char* name;
    HostileServer::Behaviour behaviour;
    const char* error;
  };
  const std::vector<Case> cases = {
      {"declares 300 MB",
       [&](QTcpSocket* s) {
         // Both the declared length and the 16 MiB really sent are past the 1 MiB cap, so the
         // expected text fits whichever of them the client notices first.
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
         // The timer is a child of the socket and goes with it, so no tick can write to a deleted
         // socket. At ten bytes a second the declared 100,000 would take nearly three hours.
         auto* drip = new QTimer(s);
         QObject::connect(drip, &QTimer::timeout, s, [s] { s->write(" "); });
         drip->start(100);
       },
       "took longer than"},
  };
  for (const Case& c : cases) {
    HostileServer server(c.behaviour);
    std::optional<HttpResult> result;
    // The call is started here instead of through sendTo() so that the wait for it has a bound. A
    // client that never gives up then fails with the name of its case instead of hanging the run.
    auto call = [&]() -> QCoro::Task<void> {
      result = co_await http.send("GET", QUrl(server.base() + "/doc"));
    };
    auto task = call();
    ASSERT_TRUE(QTest::qWaitFor([&] { return result.has_value(); }, 20000)) << c.name << ": no end";
    // Status 0 marks a transport error. The 200 that these servers did send must not show, or a
    // caller would take a cut reply for a good one.
    EXPECT_EQ(result->status, 0) << c.name;
    EXPECT_TRUE(result->transportError.contains(QLatin1String(c.error)))
        << c.name << ": " << result->transportError.toStdString();
    // The part of the body that came before the failure is dropped, not handed on.
    EXPECT_TRUE(result->body.isEmpty()) << c.name;
  }

  // An honest reply under the limits still comes through whole.
  HostileServer honest([](QTcpSocket* s) { s->write("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\n{}"); });
  // Uses the same client and the same tight limits as the failures above, which shows that the
  // limits refuse by size and time and not across the board.
  const HttpResult fine = sendTo(http, honest.base() + "/doc");
  EXPECT_EQ(fine.status, 200);
  EXPECT_EQ(fine.body, QByteArray("{}"));
}

// A reply whose body is a zlib stream of `size` zero bytes (a "deflate" body), about a thousandth of that.
QByteArray deflatedZeros(qsizetype size) { return qCompress(QByteArray(size, '\0'), 9).mid(4); }

// Separates two kinds of bad news: a coded body makes the whole call a transport error, while a
// plain 4xx or 5xx is a reply whose status and body reach the caller.
TEST(HostileRepliesTest, CodedRepliesAreTransportErrorsAndHonestErrorsKeepTheirBody) {
  CloudHttp http;
  // About 200 KB on the wire and 200 MiB if inflated. qCompress() puts a four-byte length before
  // the zlib stream, which is no part of a deflate body, so it is cut off with mid(4).
  const QByteArray bomb = deflatedZeros(200 << 20);
  // Everything is captured by value because the returned behaviour runs long after this call. Each
  // line in `headers` must bring its own CRLF. The connection stays open, so the client has to
  // stop at Content-Length.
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
      // Nothing but the identity coding is asked for, so no coded body is taken, however small.
      {"a small deflated body",
       answer("200 OK", "Content-Encoding: deflate\r\n", qCompress("{}").mid(4)),
       0,
       {}},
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
    // For the 302 this also shows that redirects are not followed: the reply itself comes back,
    // though its Location names another port.
    EXPECT_EQ(result.status, c.status) << c.name << ": " << result.transportError.toStdString();
    EXPECT_EQ(result.body, c.body) << c.name << ": " << result.body.left(100).toStdString();
    // The error text is empty exactly when a real status came back, so callers can tell the two
    // kinds of result apart by either field.
    EXPECT_EQ(result.transportError.isEmpty(), c.status != 0) << c.name;
  }
}

TEST(HostileRepliesTest, RepliesAreFramedAsTheirHeadsSayWithinBounds) {
  CloudHttp http;
  CloudHttpLimits limits;
  // Cases that leave the connection open must be settled by their bytes alone. A client that
  // waited for more would run into this limit, and its "No reply within" text would not match what
  // the case expects.
  limits.idleTimeoutMs = 2000;
  http.setLimits(limits);
  // With `close` false the server falls silent but stays connected, so the end of the reply, or
  // its fault, has to be found without the help of a close.
  const auto sends = [](QByteArray bytes, bool close = true) {
    return [bytes, close](QTcpSocket* s) {
      s->write(bytes);
      // disconnectFromHost() closes after the queued bytes have left, so the client still gets the
      // whole reply first.
      if (close) s->disconnectFromHost();
    };
  };
  const QByteArray ok = "HTTP/1.1 200 OK\r\n";
  struct Case {
    const char* name;
    HostileServer::Behaviour behaviour;
    int status;  // 0: a transport error without a body, its text containing `body`
    QByteArray body;
  };
  // In the first case "3" covers {"a and "A", hex for ten, covers ":[1,2,3]}, which join to the
  // expected body; extensions and trailers leave no trace in it. The 70 interim heads are 1,034
  // bytes each, 72,380 together, so they pass 64 KiB only if they are counted as one. Strings with
  // a NUL are given an explicit length, as the NUL would otherwise end them.
  const std::vector<Case> cases = {
      {"chunks with extensions and trailers",
       sends(ok + "Transfer-Encoding: chunked\r\n\r\n3;name=\"x\"\r\n{\"a\r\nA ; q\r\n\":[1,2,3]}\r\n"
                  "0;last\r\nX-Check: 1\r\nX-More: 2\r\n\r\n",
             false),
       200, "{\"a\":[1,2,3]}"},
      {"interim replies before the reply",
       sends("HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 103 Early Hints\r\nLink: </a>\r\n\r\n" + ok +
             "Content-Length: 2\r\n\r\n{}"),
       200, "{}"},
      {"a body until the close", sends(ok + "Connection: close\r\n\r\n{\"b\":1}"), 200, "{\"b\":1}"},
      {"204 says nothing of a body", sends("HTTP/1.1 204 No Content\r\n\r\n", false), 204, ""},
      {"cut off in a chunk", sends(ok + "Transfer-Encoding: chunked\r\n\r\n10\r\n{\"a\":"), 0,
       "closed before"},
      {"cut off before the declared length", sends(ok + "Content-Length: 10\r\n\r\n{\"a\":"), 0,
       "closed before"},
      {"cut off in the head", sends(ok + "Content-Length: 10\r\n"), 0, "closed before"},
      {"a head past 64 KiB", sends(ok + "X-Pad: " + QByteArray(70 * 1024, 'p') + "\r\n\r\n{}", false), 0,
       "head is larger"},
      {"interim heads past 64 KiB together",
       sends(QByteArray("HTTP/1.1 100 Continue\r\nX-Pad: " + QByteArray(1000, 'p') + "\r\n\r\n").repeated(70),
             false),
       0, "head is larger"},
      {"an endless chunk size line",
       sends(ok + "Transfer-Encoding: chunked\r\n\r\n1;" + QByteArray(8192, 'e'), false), 0,
       "chunked body is malformed"},
      {"a chunk size that is no number", sends(ok + "Transfer-Encoding: chunked\r\n\r\nzz\r\n", false), 0,
       "chunked body is malformed"},
      {"a chunk size past 15 hex digits",
       sends(ok + "Transfer-Encoding: chunked\r\n\r\n1000000000000000\r\n", false), 0,
       "chunked body is malformed"},
      {"a chunk size of 15 hex digits, past the cap",
       sends(ok + "Transfer-Encoding: chunked\r\n\r\nfffffffffffffff\r\n", false), 0, "larger than"},
      {"a chunk size of 16 hex digits, past the count",
       sends(ok + "Transfer-Encoding: chunked\r\n\r\nffffffffffffffff\r\n", false), 0,
       "chunked body is malformed"},
      {"a chunk size of 17 hex digits",
       sends(ok + "Transfer-Encoding: chunked\r\n\r\n10000000000000000\r\n", false), 0,
       "chunked body is malformed"},
      {"a chunk longer than its size",
       sends(ok + "Transfer-Encoding: chunked\r\n\r\n1\r\nab\r\n0\r\n\r\n", false), 0,
       "chunked body is malformed"},
      {"endless trailers",
       sends(ok + "Transfer-Encoding: chunked\r\n\r\n0\r\n" + QByteArray("X-T: 1\r\n").repeated(10000),
             false),
       0, "trailers are larger"},
      {"a status line that is no HTTP", sends("HTTP/1.1 2OO OK\r\nContent-Length: 2\r\n\r\n{}"), 0,
       "malformed"},
      {"a bare CR in a header value", sends(ok + "X-A: a\rb\r\nContent-Length: 2\r\n\r\n{}"), 0, "malformed"},
      {"a NUL in a header value", sends(ok + QByteArray("X-A: a\0b\r\n", 10) + "Content-Length: 2\r\n\r\n{}"),
       0, "malformed"},
      {"a bare LF in a header value", sends(ok + "X-A: a\nSet-Cookie: s=1\r\nContent-Length: 2\r\n\r\n{}"), 0,
       "malformed"},
      {"a head of bare LFs", sends("HTTP/1.1 200 OK\nContent-Length: 2\n\n{}"), 0, "malformed"},
      {"a NUL in a trailer",
       sends(ok + "Transfer-Encoding: chunked\r\n\r\n0\r\n" + QByteArray("X-T: a\0b\r\n\r\n", 12), false), 0,
       "malformed"},
      {"a folded header", sends(ok + "X-A: 1\r\n folded\r\nContent-Length: 2\r\n\r\n{}"), 0, "malformed"},
      {"lengths that differ", sends(ok + "Content-Length: 2\r\nContent-Length: 3\r\n\r\n{}"), 0, "malformed"},
      {"a length that is no number", sends(ok + "Content-Length: -2\r\n\r\n{}"), 0, "malformed"},
      {"a coding under the chunks", sends(ok + "Transfer-Encoding: gzip, chunked\r\n\r\n0\r\n\r\n"), 0,
       "transfer coding"},
      {"a protocol switch nobody asked for", sends("HTTP/1.1 101 Switching Protocols\r\n\r\n", false), 0,
       "malformed"},
  };
  for (const Case& c : cases) {
    HostileServer server(c.behaviour);
    const HttpResult result = sendTo(http, server.base() + "/doc");
    EXPECT_EQ(result.status, c.status) << c.name << ": " << result.transportError.toStdString();
    if (c.status != 0) {
      EXPECT_EQ(result.body, c.body) << c.name;
    } else {
      EXPECT_TRUE(result.body.isEmpty()) << c.name;
      // The text matters as much as the failure. Fifteen hex digits of "f" are a valid number that
      // is over the cap, so "larger than"; sixteen digits are refused as malformed before any size
      // is compared.
      EXPECT_TRUE(result.transportError.contains(QLatin1String(c.body)))
          << c.name << ": " << result.transportError.toStdString();
    }
  }
}

// A server in a child process that answers one request with `head` and then `piece` again and again, as
// fast as the peer reads, until the peer goes or `total` bytes have gone. Being out of this process, what it
// holds does not count in this process's memory. The child only makes system calls: it is a fork of a
// process with threads.
class ChildServer {
 public:
  // The socket listens before the fork, so the parent can connect at once: the kernel queues the
  // connection until the child accepts it. The references are read in the child's copy of memory,
  // so the arguments need not outlive the constructor.
  ChildServer(const QByteArray& head, const QByteArray& piece, qint64 total) {
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    // The port is left at zero for the kernel to choose, and getsockname() reads the choice back
    // below.
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    EXPECT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), length), 0);
    EXPECT_EQ(::listen(listener, 1), 0);
    EXPECT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
    port_ = ntohs(address.sin_port);
    pid_ = ::fork();
    // The child must leave through _exit(). Falling out of this branch would run the rest of the
    // tests a second time, and a plain exit() would run the parent's cleanup in the copy.
    if (pid_ == 0) {
      const int peer = ::accept(listener, nullptr, nullptr);
      char request[4096];
      // A read that fills the buffer is followed by another; a shorter one is taken as the end of
      // the request, which fits the small GET sent here.
      while (::recv(peer, request, sizeof request, 0) == sizeof request) {
      }
      const auto sendAll = [peer](const char* data, qsizetype size) {
        for (qsizetype sent = 0; sent < size;) {
          // MSG_NOSIGNAL turns a closed peer into an error return instead of a SIGPIPE, so the
          // loops end by themselves. The call may take fewer bytes than offered, hence the running
          // offset. It blocks while the peer does not read.
          const ssize_t n = ::send(peer, data + sent, size - sent, MSG_NOSIGNAL);
          if (n <= 0) return false;
          sent += n;
        }
        return true;
      };
      if (sendAll(head.constData(), head.size())) {
        for (qint64 left = total; left > 0 && sendAll(piece.constData(), piece.size());
             left -= piece.size()) {
        }
      }
      ::_exit(0);
    }
    ::close(listener);
  }
  // The child may still be blocked in accept() or send(), so it is killed, not asked. waitpid()
  // then collects it so that no zombie stays behind.
  ~ChildServer() {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  QString base() const { return QStringLiteral("http://127.0.0.1:%1").arg(port_); }

 private:
  pid_t pid_ = -1;
  quint16 port_ = 0;
};

// Checks memory, not just the refusal: a client that read the whole reply and then called it too
// large would give the right error and still fail here.
TEST(HostileRepliesTest, RefusingAnEndlessReplyHoldsAboutTheCapInMemory) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address sanitizer keeps freed memory aside, so the peak says nothing of the client";
#elif defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the thread sanitizer's shadow of every page touched counts in the peak";
#endif
  CloudHttp http;
  CloudHttpLimits limits;
  limits.maxReplyBytes = 32 << 20;
  http.setLimits(limits);
  const QByteArray chunk(64 * 1024, 'x');
  const struct {
    const char* name;
    QByteArray head;
    QByteArray piece;
  } cases[] = {
      {"endless chunks", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n",
       QByteArray::number(chunk.size(), 16) + "\r\n" + chunk + "\r\n"},
      {"no length, endless body", "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n", chunk},
  };
  for (const auto& c : cases) {
    // Sends at most 16 times the cap, so a client that never stops still ends.
    ChildServer server(c.head, c.piece, 16 * limits.maxReplyBytes);
    // Made anew for each case and just before the request, so the growth measured belongs to this
    // one call.
    const platform_test::PeakMemory peak;
    ASSERT_TRUE(peak.grown()) << "the peak cannot be reset here";
    const HttpResult result = sendTo(http, server.base() + "/doc");
    const qint64 grown = *peak.grown();
    EXPECT_TRUE(result.transportError.contains(QLatin1String("larger than")))
        << c.name << ": " << result.transportError.toStdString();
    EXPECT_TRUE(result.body.isEmpty()) << c.name;
    // The bound is 128 MiB against the 512 MiB the child offers. That leaves room for a buffer
    // that is copied as it grows, but not for one that takes in everything.
    EXPECT_LT(grown, 4 * limits.maxReplyBytes)
        << c.name << ": the peak grew by " << grown / (1 << 20) << " MiB";
  }
}

// nested(3) is "[[[]]]", so a depth of 60,000 costs just 120,000 bytes.
QByteArray nested(int depth) { return QByteArray(depth, '[') + QByteArray(depth, ']'); }

// Builds the three dotted parts of a JWT. The signature is the plain word "sig", so such a token
// suits code that reads claims without checking who signed them.
QString tokenWithPayload(const QByteArray& payload) {
  const auto part = [](const QByteArray& b) {
    // JWTs use the URL alphabet of base64 without padding; the result is ASCII, so Latin-1 loses
    // nothing.
    return QString::fromLatin1(b.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
  };
  return part(R"({"alg":"none"})") + QLatin1Char('.') + part(payload) + QLatin1Char('.') + part("sig");
}

TEST(HostileRepliesTest, JsonNestedPastTheDepthLimitIsRefusedWithoutRecursion) {
  // Claims nested 60,000 deep are no claims; a real token's are read.
  EXPECT_EQ(jwtClaims(tokenWithPayload("{\"email\":" + nested(60000) + "}")), Json::object());
  // The honest token nests arrays too, so it is depth that makes the one above unreadable, not the
  // presence of arrays.
  EXPECT_EQ(jwtClaims(tokenWithPayload(R"({"email":"ana@example.com","n":[[1]]})"))["email"],
            "ana@example.com");
  // Brackets inside texts are text.
  EXPECT_FALSE(parseBoundedJson("{\"a\":\"" + QByteArray(500, '[') + "\\\"\"}", 4).is_discarded());
  // Five levels against a limit of four: one too many is enough. The line above has 500 brackets
  // and an escaped quote inside a string, and none of them count.
  EXPECT_TRUE(parseBoundedJson(nested(5), 4).is_discarded());

  // Through the identity client: an error reply, a reply and a token that nest that deep.
  MemorySessionStore store;
  QtScheduler scheduler;
  CloudHttp http;
  // The reply that carries this token is itself flat, as the nesting is hidden in the base64 text.
  // Sign-in therefore succeeds, and the claims are simply not read.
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
      // await() passes on what the call throws. Any other exception type is not caught here and
      // fails the test.
      await(identity.signUp(QString::fromUtf8("ana@example.com"), QString::fromUtf8("secret1")));
    } catch (const zorp::FirebaseAuthException&) {
      threw = true;
    }
    // A refused reply must throw and leave no user behind; an accepted one must do neither.
    // Checking both rules out a half-made session.
    EXPECT_EQ(threw, !c.signsIn) << c.name;
    EXPECT_EQ(identity.currentUser().has_value(), c.signsIn) << c.name;
  }
}

// Answers every request with one status and body, from the caller's thread.
class AnsweringRoute final : public LocalRoute {
 public:
  // The request is ignored and `done` runs before send() returns, so the client has to cope with a
  // reply that arrives inside its own call.
  void send(QByteArray, QUrl, QByteArray, QList<QPair<QByteArray, QByteArray>>,
            std::function<void(HttpResult)> done) override {
    HttpResult r;
    r.status = status;
    r.body = body;
    done(std::move(r));
  }
  int status = 200;
  QByteArray body;
};

// `piece` `count` times, comma-separated.
QByteArray repeated(const QByteArray& piece, int count) {
  QByteArray out;
  // The comma goes before each piece but the first: repeated("0", 3) is "0,0,0".
  for (int i = 0; i < count; ++i) out += (i ? "," : "") + piece;
  return out;
}

// A document reply whose typed fields are `fields`.
QByteArray documentReply(const QByteArray& fields) {
  // `fields` is the inside of the object, without its braces, so an empty one gives a document
  // without fields.
  return R"({"name":"projects/p/databases/(default)/documents/users/u1","fields":{)" + fields + "}}";
}

// Replies shaped to cost whoever reads them (many tiny values, very long texts, documents past what the
// database keeps) come back as the failures, or the values, that their honest parts say; what a failure
// keeps of the reply is bounded.
TEST(HostileRepliesTest, HostileShapesComeBackAsTheirErrors) {
  MemorySessionStore store;
  QtScheduler scheduler;
  CloudHttp http;
  // The .invalid ending is reserved and never resolves, so a request that missed the route would
  // fail instead of reaching some host.
  const QString base = QStringLiteral("http://back.invalid");
  // Kept here as well as in the client, so that each case can change the answer after the route is
  // set.
  const auto route = std::make_shared<AnsweringRoute>();
  http.setLocalRoute(base, route);
  const CloudSettings settings = CloudSettings::forLocalBackend(base, QStringLiteral("p"));
  // 300,000 values in 599,999 bytes: cheap to send, but a reader that builds an object for each
  // pays many times that.
  const QByteArray tiny = repeated("0", 300'000);
  const QByteArray longText(2 << 20, 'm');
  // The case that uses it chops off the last brace, adds "x" beside "error" and closes the object
  // again.
  const QByteArray notFound = R"({"error":{"code":404,"message":"no such document","status":"NOT_FOUND"}})";
  // A Google sign-in whose page, in the program's window, answers at once with a code to exchange.
  GoogleDesktopSignIn google(settings, {}, http);
  // Has to come before the first signIn(), which would otherwise wait for a person to answer the
  // page.
  answerGooglePageAtOnce(google);
  const QByteArray aNull = R"({"nullValue":null})";
  // n fields, each a map of one field, in one array: n + 1 fields as the database counts them.
  const auto fieldsInArray = [&](int n) {
    return R"("a":{"arrayValue":{"values":[)" +
           repeated(R"({"mapValue":{"fields":{"f":)" + aNull + "}}}", n) + "]}}";
  };
  const auto fieldsNamed = [&](int n) {
    QByteArray out;
    // Each name is different (f0, f1 and so on), because repeated keys would collapse into one
    // field when parsed. The separator also carries the opening quote of the name.
    for (int i = 0; i < n; ++i) out += (i ? ",\"f" : "\"f") + QByteArray::number(i) + "\":" + aNull;
    return out;
  };

  enum Call { signIn, read, exchange };  // a password sign-in, a document read, a Google code's exchange
  struct Case {
    const char* name;
    Call call;
    int status;
    QByteArray body;
    std::string outcome;  // "" for success, else the code: an identity code or the gRPC status number
  };
  // The limits are tested from both sides: 20,000 fields are read and 20,001 refused, whether side
  // by side or spread over maps in a list. In gRPC's numbering 5 is not found, 7 permission denied
  // and 13 internal. So a refusal padded with junk keeps its own code, while a document that
  // cannot be accepted becomes 13.
  const std::vector<Case> cases = {
      {"sign-in beside tiny values", signIn, 200,
       R"({"localId":"u1","idToken":"a.b.c","refreshToken":"r","x":[)" + tiny + "]}", ""},
      {"sign-in with a token past any a service gives", signIn, 200,
       R"({"localId":"u1","refreshToken":"r","idToken":")" + QByteArray(300 << 10, 't') + "\"}",
       "internal-error"},
      {"identity refusal of one long text", signIn, 400,
       R"({"error":{"code":400,"message":"EMAIL_EXISTS : )" + longText + "\"}}", "email-already-in-use"},
      {"exchange beside tiny values", exchange, 200,
       R"({"id_token":"a.b.c","access_token":"t","x":[)" + tiny + "]}", ""},
      {"exchange with a token past any a provider gives", exchange, 200,
       R"({"access_token":"t","id_token":")" + QByteArray(300 << 10, 't') + "\"}", "invalid-credential"},
      {"exchange refused with one long text", exchange, 400,
       R"({"error":"invalid_grant","error_description":")" + longText + "\"}", "invalid-credential"},
      {"document of 20,000 fields", read, 200, documentReply(fieldsNamed(20'000)), ""},
      {"document of 20,001 fields", read, 200, documentReply(fieldsNamed(20'001)), "13"},
      {"document of 20,001 fields in maps in a list", read, 200, documentReply(fieldsInArray(20'000)), "13"},
      {"document of more values than bytes it may hold", read, 200,
       documentReply(R"("a":{"arrayValue":{"values":[)" + repeated(aNull, (1 << 20) + 1) + "]}}"), "13"},
      {"not found beside tiny values", read, 404, notFound.chopped(1) + R"(,"x":[)" + tiny + "]}", "5"},
      {"not found of one long text", read, 404,
       R"({"error":{"code":404,"status":"NOT_FOUND","message":")" + longText + "\"}}", "5"},
      {"refusal nested to the limit beside", read, 403,
       R"({"error":{"code":403,"status":"PERMISSION_DENIED"},"x":)" + nested(120) + "}", "7"},
      {"document nested past the limit", read, 200, documentReply(R"("a":)" + nested(200)), "13"},
  };
  for (const Case& c : cases) {
    // Set before any client acts, since the route answers with whatever these hold at the moment
    // of the call.
    route->status = c.status;
    route->body = c.body;
    IdentityClient identity(settings, store, scheduler, http);
    const auto documents = std::make_shared<DocumentClient>(settings, identity, scheduler, http);
    std::string outcome;
    std::string what;
    try {
      if (c.call == signIn) {
        await(
            identity.signInWithPassword(QString::fromUtf8("ana@example.com"), QString::fromUtf8("secret1")));
      } else if (c.call == read) {
        // Nobody is signed in for this read. The route answers all the same, so the outcome
        // depends on the reply alone.
        await(documents->getDocument(QString::fromUtf8("users"), QString::fromUtf8("u1")));
      } else {
        // The page hands over its code at once, so the reply under test is the one to the
        // exchange. A refused exchange throws, and the check of the two tokens is then passed
        // over.
        const std::optional<GoogleAccount> account = await(google.signIn());
        EXPECT_TRUE(account && account->idToken == QStringLiteral("a.b.c") && account->accessToken == "t")
            << c.name;
      }
    } catch (const zorp::FirebaseException& e) {
      // Identity codes are texts and gRPC codes are numbers; both are kept as text so that one
      // column of the table can hold either.
      outcome = e.code();
      what = e.what();
    } catch (const zorp::GrpcError& e) {
      outcome = std::to_string(e.code());
      what = e.what();
    }
    // The message is cut in the log so that a failure to bound it does not print 2 MiB.
    EXPECT_EQ(outcome, c.outcome) << c.name << ": " << what.substr(0, 200);
    // The long texts above are 2 MiB, so an error that quoted its reply in full would exceed this
    // about a thousandfold.
    EXPECT_LT(what.size(), 2000u) << c.name;
    if (c.call == signIn) {
      // The other calls do not sign in through this client, so its user says nothing about them.
      EXPECT_EQ(identity.currentUser().has_value(), c.outcome.empty()) << c.name;
    }
    // The store is shared by all cases; signing out keeps the session of one from being there for
    // the next.
    identity.signOut();
  }
}

}  // namespace
}  // namespace quorvel::cloud::test
