#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QSslCertificate>
#include <QString>
#include <QUrl>

#include "cloud/reply_readers.h"

#include <qcoro/qcorotask.h>
#include <nlohmann/json.hpp>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace quorvel::cloud {

class HttpConnectionPool;
class HttpExchange;
class LocalExchanges;
class LocalRoute;

// How a proxy between the program and the host failed a request (what the user is told, and the log).
struct ProxyFailure {
  enum class Kind {
    none,
    credentials,  // it asks for credentials (407)
    refused,      // it answered with a refusal of its own (403, ...)
    closed,       // it closed the connection without an answer
    unreachable,  // no connection to it could be made
    gateway,      // it could not reach the service (502, 504; a tunnel it could not open)
    silent,       // it took the connection and gave no answer within the idle limit
  };
  Kind kind = Kind::none;
  QString proxy;     // host:port, never its credentials
  int status = 0;    // its answer, when it gave one
  int waitedMs = 0;  // how long a silent one was waited for

  explicit operator bool() const { return kind != Kind::none; }
};

struct HttpResult {
  int status = 0;  // 0: no HTTP answer (refused, reset, DNS, TLS)
  QByteArray body;
  QString transportError;  // set when status is 0
  QList<QPair<QByteArray, QByteArray>> headers;
  QString proxy;              // host:port of the proxy the request went through, empty when straight
  ProxyFailure proxyFailure;  // the proxy failed the request itself (then status is 0)
  // The body as parseBoundedJson reads it, parsed off the interface thread by CloudHttp::send (null for an
  // empty body, a result of sendRaw, or one made elsewhere); read it through replyJson().
  std::shared_ptr<nlohmann::ordered_json> json;

  bool isSuccess() const { return status >= 200 && status <= 299; }
};

// What one exchange may cost. A reply past a limit is cut off and fails as a transport error, so a
// hostile or broken server can neither fill the memory nor hold a call forever.
struct CloudHttpLimits {
  qint64 maxReplyBytes = 64LL * 1024 * 1024;
  int idleTimeoutMs = 30'000;       // no byte moved for this long
  qint64 totalTimeoutMs = 300'000;  // the whole exchange, however the bytes trickle
};

// The one HTTP client of the cloud clients: HTTP/1.1 on this thread's event loop, with idle connections
// kept for the next request to their host. A request goes through the proxy Qt's settings choose for its
// URL (loopback hosts always straight). Redirects are not followed (the sign-in flow reads them) and no
// coding but the identity is accepted.
class CloudHttp {
 public:
  CloudHttp();
  // Trusts these authorities for https besides the system's (the peer is verified all the same).
  explicit CloudHttp(QList<QSslCertificate> extraAuthorities);
  ~CloudHttp();
  // Ends every open exchange with a transport error, so the calls waiting on them finish now (while the
  // clients they run in still live) instead of when this client goes.
  void abortAll();
  CloudHttp(const CloudHttp&) = delete;
  CloudHttp& operator=(const CloudHttp&) = delete;

  QCoro::Task<HttpResult> send(QByteArray method, QUrl url, QByteArray body = {},
                               QList<QPair<QByteArray, QByteArray>> headers = {});
  // The same, the body left unparsed: for read(), which parses, decodes and frees it off this thread.
  QCoro::Task<HttpResult> sendRaw(QByteArray method, QUrl url, QByteArray body = {},
                                  QList<QPair<QByteArray, QByteArray>> headers = {});

  static CloudHttp& shared();

  // Requests to `origin` go to a back end in this process instead of a socket (null: no longer); the
  // limits, inFlight() and abortAll() hold for them as for the others.
  void setLocalRoute(const QString& origin, std::shared_ptr<LocalRoute> route);

  // Exchanges sent and not yet answered, their replies being read included (the end-to-end test holds its
  // virtual clock while any is open).
  int inFlight() const { return inFlight_; }

  // Runs `work` on the thread that parses the replies and resumes the caller here with what it made:
  // reading a large reply (its documents) costs the interface thread nothing. nullopt when abortAll() or
  // the client's end came first. `work` holds values only, nothing of this thread's.
  template <typename T>
  QCoro::Task<std::optional<T>> offThread(std::function<T()> work,
                                          ReplyReaders::Lane lane = ReplyReaders::Lane::small);

  // Hands a reply over to a reader (the lane its size calls for), where `read` makes of it what the caller
  // takes (a small value, or the failure it throws) and the reply, its tree and all, is freed: a reply of
  // any shape within the cap costs this thread the hand-over only. nullopt as offThread gives it.
  template <typename T>
  QCoro::Task<std::optional<T>> read(HttpResult result, std::function<T(HttpResult&)> read);

  void setLimits(CloudHttpLimits limits) { limits_ = limits; }
  const CloudHttpLimits& limits() const { return limits_; }

 private:
  std::unique_ptr<HttpConnectionPool> pool_;
  // A reply's body parsed off this thread into result.json.
  QCoro::Task<void> readReply(HttpResult& result);

  std::unique_ptr<LocalExchanges> local_;
  std::unique_ptr<ReplyReaders> readers_;
  std::vector<HttpExchange*> open_;
  QList<QSslCertificate> extraAuthorities_;
  CloudHttpLimits limits_;
  int inFlight_ = 0;
  bool closing_ = false;
};

template <typename T>
QCoro::Task<std::optional<T>> CloudHttp::offThread(std::function<T()> work, ReplyReaders::Lane lane) {
  // Counted until it is back, whether it made something, threw or was aborted.
  struct Counted {
    int& n;
    explicit Counted(int& count) : n(++count) {}
    ~Counted() { --n; }
  } counted{inFlight_};
  co_return co_await readers_->run(std::move(work), lane);
}

template <typename T>
QCoro::Task<std::optional<T>> CloudHttp::read(HttpResult result, std::function<T(HttpResult&)> read) {
  const ReplyReaders::Lane lane = ReplyReaders::laneFor(result.body.size());
  // The closure, the reply in it, goes on the reader (ReplyReaders::run).
  std::function<T()> work = [reply = std::move(result), read = std::move(read)]() mutable {
    return read(reply);
  };
  co_return co_await offThread(std::move(work), lane);
}

// The log's words for a proxy's failure ("the proxy 10.0.0.1:3128 asks for credentials (407)").
QString describeProxyFailure(const ProxyFailure& failure);

// JSON nested deeper than this is refused before it is parsed: the library copies and compares values
// recursively, so a reply of a few kB nested 60,000 deep would overflow the stack.
inline constexpr int kMaxJsonDepth = 128;

// Parses a reply or token payload; JSON that is malformed or nested past maxDepth gives a discarded value.
nlohmann::ordered_json parseBoundedJson(const QByteArray& bytes, int maxDepth = kMaxJsonDepth);

// The result's body as parseBoundedJson reads it: the parse CloudHttp::send made, else one made now.
std::shared_ptr<const nlohmann::ordered_json> replyJson(const HttpResult& result);
// The same, taken out of the result.
nlohmann::ordered_json takeReplyJson(HttpResult& result);

}  // namespace quorvel::cloud
