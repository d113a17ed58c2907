#include "cloud/cloud_http.h"

#include "cloud/http_exchange.h"
#include "cloud/local_route.h"
#include "cloud_terms/keyed_hash.h"

#include <QElapsedTimer>

#include <algorithm>
#include <unordered_map>
#include <utility>

namespace quorvel::cloud {

namespace {

bool isIdempotent(const QByteArray& method) {
  return method == "GET" || method == "HEAD" || method == "PUT" || method == "DELETE" || method == "OPTIONS";
}

// The headers this client writes itself: the framing is its own, and only the identity coding is asked for.
bool isTransportHeader(const QByteArray& name) {
  const QByteArray key = name.toLower();
  return key == "host" || key == "content-length" || key == "transfer-encoding" || key == "connection" ||
         key == "accept-encoding" || key == "proxy-authorization";
}

bool breaksLine(const QByteArray& text) {
  return text.contains('\r') || text.contains('\n') || text.contains('\0');
}

// Every header stays within its line: none could add a header or a request of its own.
bool headersFit(const QList<QPair<QByteArray, QByteArray>>& headers) {
  return std::none_of(headers.begin(), headers.end(), [](const auto& header) {
    const auto& [name, value] = header;
    return name.isEmpty() || breaksLine(name) || breaksLine(value) || name.contains(':');
  });
}

// The request's bytes on its route; its headers fit (headersFit).
QByteArray requestBytes(const QByteArray& method, const QUrl& url, const QByteArray& body,
                        const QList<QPair<QByteArray, QByteArray>>& headers, const HttpRoute& route) {
  QByteArray out = method + ' ' + requestTarget(url, route) + " HTTP/1.1\r\nHost: " +
                   url.adjusted(QUrl::RemoveUserInfo).authority(QUrl::FullyEncoded).toLatin1() + "\r\n" +
                   proxyAuthorization(route);
  for (const auto& [name, value] : headers) {
    if (!isTransportHeader(name)) out += name + ": " + value + "\r\n";
  }
  // A request that may carry a body says its length, an empty one too.
  if (!body.isEmpty() || method == "POST" || method == "PUT" || method == "PATCH" || method == "DELETE")
    out += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
  out += "\r\n";
  return out + body;
}

}  // namespace

CloudHttp::CloudHttp() : CloudHttp(QList<QSslCertificate>()) {}

CloudHttp::CloudHttp(QList<QSslCertificate> extraAuthorities)
    : pool_(std::make_unique<HttpConnectionPool>()),
      local_(std::make_unique<LocalExchanges>()),
      readers_(std::make_unique<ReplyReaders>()),
      extraAuthorities_(std::move(extraAuthorities)) {}

// An exchange still open ends here with a transport error: the calls waiting for it (often ones a time-out
// gave up on) would otherwise stay suspended for good. Sends made meanwhile by those calls end at once.
CloudHttp::~CloudHttp() {
  closing_ = true;
  abortAll();
  for (HttpExchange* exchange : open_) exchange->forgetRegistry();
}

void CloudHttp::abortAll() {
  const QString error = QStringLiteral("No reply within %1 s").arg(limits_.idleTimeoutMs / 1000.0);
  // A call resumed here may end or open other exchanges: each one is looked up again before it is ended.
  const std::vector<HttpExchange*> open = open_;
  for (HttpExchange* exchange : open) {
    if (std::find(open_.begin(), open_.end(), exchange) == open_.end()) continue;
    exchange->abort(error);
  }
  pool_->clear();
  local_->abortAll(error);
  readers_->abortAll();
}

void CloudHttp::setLocalRoute(const QString& origin, std::shared_ptr<LocalRoute> route) {
  local_->setRoute(origin, std::move(route));
}

CloudHttp& CloudHttp::shared() {
  static CloudHttp* instance = new CloudHttp();  // lives as long as the process, like its event loop
  return *instance;
}

QCoro::Task<HttpResult> CloudHttp::send(QByteArray method, QUrl url, QByteArray body,
                                        QList<QPair<QByteArray, QByteArray>> headers) {
  HttpResult result =
      co_await sendRaw(std::move(method), std::move(url), std::move(body), std::move(headers));
  co_await readReply(result);
  co_return result;
}

QCoro::Task<HttpResult> CloudHttp::sendRaw(QByteArray method, QUrl url, QByteArray body,
                                           QList<QPair<QByteArray, QByteArray>> headers) {
  HttpResult result;
  if (closing_) {
    result.transportError = QStringLiteral("The HTTP client is closing");
    co_return result;
  }
  const QString scheme = url.scheme().toLower();
  if (!url.isValid() || url.host().isEmpty() ||
      (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) {
    result.transportError = QStringLiteral("The address is no http or https URL");
    co_return result;
  }
  // The embedded back end is reached in-process: no proxy can stand between the program and it.
  const std::shared_ptr<LocalRoute> local = local_->routeFor(url);
  const HttpRoute route = local ? HttpRoute{} : routeFor(url);
  if (!route.error.isEmpty()) {
    result.transportError = route.error;
    co_return result;
  }
  if (!headersFit(headers)) {
    result.transportError = QStringLiteral("A request header holds a line break");
    co_return result;
  }
  // The local route takes the request as values: its bytes are written for a socket only.
  if (local) {
    ++inFlight_;
    result = co_await local_->send(local, method, url, body, headers, limits_);
    --inFlight_;
    co_return result;
  }
  const QByteArray request = requestBytes(method, url, body, headers, route);
  const CloudHttpLimits limits = limits_;
  const QString key = connectionKey(url, route);
  QElapsedTimer clock;
  clock.start();
  ++inFlight_;
  for (int attempt = 0;; ++attempt) {
    std::unique_ptr<HttpConnection> connection = attempt == 0 ? pool_->take(key) : nullptr;
    if (!connection) connection = openConnection(url, route, extraAuthorities_);
    const bool reused = connection->reused;
    HttpExchange exchange(std::move(connection), request, method == "HEAD", limits,
                          limits.totalTimeoutMs - clock.elapsed(), &open_);
    co_await exchange.ended();
    // A kept connection the peer had closed before it saw the request: sent again once on a new one, unless
    // sending it twice could do its work twice.
    if (reused && exchange.failedBeforeReply() && isIdempotent(method) && !closing_) continue;
    --inFlight_;
    if (!route.direct()) result.proxy = proxyAddress(route.proxy);
    if (!exchange.error().isEmpty()) {
      result.transportError = exchange.error();
      result.proxyFailure = exchange.proxyFailure();
      if (result.proxyFailure) qWarning("cloud: %s", qPrintable(describeProxyFailure(result.proxyFailure)));
      co_return result;
    }
    HttpReplyParser& reply = exchange.reply();
    result.status = reply.status();
    result.headers = reply.headers();
    result.body = reply.takeBody();
    if (!closing_) {
      if (std::unique_ptr<HttpConnection> kept = exchange.takeReusableConnection())
        pool_->put(std::move(kept));
    }
    co_return result;
  }
}

QCoro::Task<void> CloudHttp::readReply(HttpResult& result) {
  if (result.body.isEmpty()) co_return;
  std::function<std::shared_ptr<nlohmann::ordered_json>()> parse = [body = result.body] {
    return std::make_shared<nlohmann::ordered_json>(parseBoundedJson(body));
  };
  auto parsed = co_await offThread(std::move(parse), ReplyReaders::laneFor(result.body.size()));
  if (parsed) {
    result.json = std::move(*parsed);
    co_return;
  }
  // Ended meanwhile (abortAll, the client's end): the call fails as its open exchanges do.
  result = HttpResult{};
  result.transportError = QStringLiteral("The reply was dropped unread: the HTTP client stopped");
}

namespace {

// "text (status)", or the text alone when the proxy sent no status.
QString withStatus(const QString& text, int status) {
  return status ? QStringLiteral("%1 (%2)").arg(text, QString::number(status)) : text;
}

}  // namespace

QString describeProxyFailure(const ProxyFailure& failure) {
  switch (failure.kind) {
    case ProxyFailure::Kind::none:
      break;
    case ProxyFailure::Kind::credentials:
      return QStringLiteral("the proxy %1 asks for credentials (407)").arg(failure.proxy);
    case ProxyFailure::Kind::refused:
      return withStatus(QStringLiteral("the proxy %1 refused the request").arg(failure.proxy),
                        failure.status);
    case ProxyFailure::Kind::closed:
      return QStringLiteral("the proxy %1 closed the connection without an answer").arg(failure.proxy);
    case ProxyFailure::Kind::unreachable:
      return QStringLiteral("the proxy %1 cannot be reached").arg(failure.proxy);
    case ProxyFailure::Kind::gateway:
      return withStatus(QStringLiteral("the proxy %1 could not reach the service").arg(failure.proxy),
                        failure.status);
    case ProxyFailure::Kind::silent:
      return QStringLiteral("the proxy %1 took the connection and gave no answer within %2 s")
          .arg(failure.proxy, QString::number(failure.waitedMs / 1000.0));
  }
  return {};
}

namespace {

// Builds an ordered_json in time linear in the text: the library's own builder looks each key up among the
// object's members one by one, so a reply of n fields costs n² steps. A key given twice keeps its first
// place and takes the later value, as the library does.
class LinearJsonBuilder {
 public:
  using Json = nlohmann::ordered_json;

  Json result;

  bool null() { return put(Json(nullptr)); }
  bool boolean(bool v) { return put(Json(v)); }
  bool number_integer(Json::number_integer_t v) { return put(Json(v)); }
  bool number_unsigned(Json::number_unsigned_t v) { return put(Json(v)); }
  bool number_float(Json::number_float_t v, const std::string&) { return put(Json(v)); }
  bool string(std::string& v) { return put(Json(std::move(v))); }
  bool binary(Json::binary_t& v) { return put(Json::binary(std::move(v))); }
  bool start_object(std::size_t) {
    Json* at = place(Json(Json::value_t::object));
    frames_.push_back({at, {}});
    return true;
  }
  bool key(std::string& k) {
    key_ = std::move(k);
    return true;
  }
  bool end_object() {
    frames_.pop_back();
    return true;
  }
  bool start_array(std::size_t) {
    Json* at = place(Json(Json::value_t::array));
    frames_.push_back({at, {}});
    return true;
  }
  bool end_array() {
    frames_.pop_back();
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

 private:
  // Few members are searched; past that an object's keys are hashed, under the process's key: the server
  // chooses the names, and std::hash's fixed seed would let it send thousands that share one bucket.
  static constexpr std::size_t kSearchedMembers = 8;

  struct Frame {
    Json* value;
    std::unordered_map<std::string, std::size_t, cloud_terms::KeyedHash> index;  // key -> member, once many
  };

  bool put(Json v) {
    place(std::move(v));
    return true;
  }

  // Where a value goes: the root, the end of the current array, or the current key of the current object.
  // A container's members do not move while a value inside it is built, so the frames' pointers hold.
  Json* place(Json v) {
    if (frames_.empty()) {
      result = std::move(v);
      return &result;
    }
    Frame& frame = frames_.back();
    if (frame.value->is_array()) {
      auto& elements = frame.value->get_ref<Json::array_t&>();
      elements.push_back(std::move(v));
      return &elements.back();
    }
    // The members as the vector they are (the map's own operator[] looks a key up).
    Json::object_t::Container& members = frame.value->get_ref<Json::object_t&>();
    std::size_t found = members.size();
    if (frame.index.empty()) {
      for (std::size_t i = 0; i < members.size(); ++i) {
        if (members[i].first == key_) found = i;
      }
    } else if (const auto it = frame.index.find(key_); it != frame.index.end()) {
      found = it->second;
    }
    if (found < members.size()) {
      members[found].second = std::move(v);
      return &members[found].second;
    }
    members.emplace_back(std::move(key_), std::move(v));
    if (!frame.index.empty()) {
      frame.index.emplace(members.back().first, members.size() - 1);
    } else if (members.size() > kSearchedMembers) {
      for (std::size_t i = 0; i < members.size(); ++i) frame.index.emplace(members[i].first, i);
    }
    return &members.back().second;
  }

  std::vector<Frame> frames_;
  std::string key_;
};

}  // namespace

std::shared_ptr<const nlohmann::ordered_json> replyJson(const HttpResult& result) {
  if (result.json) return result.json;
  return std::make_shared<const nlohmann::ordered_json>(parseBoundedJson(result.body));
}

nlohmann::ordered_json takeReplyJson(HttpResult& result) {
  if (!result.json) return parseBoundedJson(result.body);
  nlohmann::ordered_json out = std::move(*result.json);
  result.json.reset();
  return out;
}

nlohmann::ordered_json parseBoundedJson(const QByteArray& bytes, int maxDepth) {
  int depth = 0;
  bool inString = false;
  bool escaped = false;
  for (const char c : bytes) {
    if (inString) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        inString = false;
      }
    } else if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      if (++depth > maxDepth) return nlohmann::ordered_json(nlohmann::ordered_json::value_t::discarded);
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  LinearJsonBuilder builder;
  if (!nlohmann::ordered_json::sax_parse(bytes.begin(), bytes.end(), &builder)) {
    return nlohmann::ordered_json(nlohmann::ordered_json::value_t::discarded);
  }
  return std::move(builder.result);
}

}  // namespace quorvel::cloud
