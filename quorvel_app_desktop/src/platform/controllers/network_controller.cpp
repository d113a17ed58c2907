/*
 * Probes reachability, one probe at a time, and publishes changes of state. Each probe is either a
 * connection to the proxy or a name lookup, both bounded by the same limit on the scheduler's
 * clock; its result goes to updateStatus, which counts failures, plans retries and feeds the
 * stream. The awaitables turn Qt's callbacks into coroutine results. For the first probe to use a
 * proxy, setProxyProbe must come before start.
 */
#include "platform/controllers/network_controller.h"

#include <QCoreApplication>
#include <QHostAddress>
#include <QHostInfo>
#include <QNetworkProxy>
#include <QNetworkProxyFactory>
#include <QObject>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>
#include <coroutine>

#include "navigation/controllers/notification_controller.h"
#include "quorvel_async/timeout.h"
#include "zorp_exception/zorp_exception.h"

namespace {

std::unique_ptr<NetworkController> g_instance;
bool g_initDone = false;

class LookupAwaitable {
 public:
  explicit LookupAwaitable(QString host) : host_(std::move(host)) {}
  bool await_ready() const noexcept { return false; }
  void await_suspend(std::coroutine_handle<> handle) {
    QHostInfo::lookupHost(host_, QCoreApplication::instance(), [this, handle](const QHostInfo& info) {
      // Stored before the resume, since await_resume returns it. Nothing may touch this object
      // after the resume: it lives in the coroutine's frame, which may be gone by then.
      info_ = info;
      handle.resume();
    });
  }
  QHostInfo await_resume() const { return info_; }

 private:
  QString host_;
  QHostInfo info_;
};

// Waits until the socket is connected or has failed, or the limit has passed (real time: the socket's own
// clock; the probe's bound on the scheduler comes first where that runs faster).
class ConnectAwaitable {
 public:
  ConnectAwaitable(QTcpSocket& socket, int limitMs) : socket_(socket), limitMs_(limitMs) {}
  bool await_ready() const noexcept { return socket_.state() == QAbstractSocket::ConnectedState; }
  void await_suspend(std::coroutine_handle<> handle) {
    handle_ = handle;
    // The two signals and the timer all hang on context_, so destroying the awaitable drops them
    // and none can call into a dead object.
    QObject::connect(&socket_, &QAbstractSocket::connected, context_.get(), [this] { finish(true); });
    QObject::connect(&socket_, &QAbstractSocket::errorOccurred, context_.get(), [this] { finish(false); });
    QTimer::singleShot(limitMs_, context_.get(), [this] { finish(false); });
  }
  // The state is tested as well because a socket already connected skips the suspension and leaves
  // ok_ false.
  bool await_resume() const noexcept { return ok_ || socket_.state() == QAbstractSocket::ConnectedState; }

 private:
  void finish(bool ok) {
    // The first of the three events wins. It empties handle_, so a timer that fires after an error
    // finds nothing to resume; resuming the same suspension twice would be undefined.
    if (!handle_) return;
    ok_ = ok;
    QObject::disconnect(&socket_, nullptr, context_.get(), nullptr);
    // Resumed in a later turn: the socket may not be closed inside its own signal.
    QMetaObject::invokeMethod(
        context_.get(), [handle = std::exchange(handle_, {})] { handle.resume(); }, Qt::QueuedConnection);
  }

  QTcpSocket& socket_;
  int limitMs_;
  std::unique_ptr<QObject> context_ = std::make_unique<QObject>();
  std::coroutine_handle<> handle_;
  bool ok_ = false;
};

QCoro::Task<bool> connectOnce(QString host, quint16 port) {
  QTcpSocket socket;
  // The host may itself be the proxy, so the application's proxy settings must not send this
  // connection through one.
  socket.setProxy(QNetworkProxy::NoProxy);
  socket.connectToHost(host, port);
  ConnectAwaitable connecting(socket, static_cast<int>(NetworkController::kProbeLimitMs));
  const bool ok = co_await std::move(connecting);
  // Closes at once without waiting for the peer, and also gives up an attempt still pending when
  // the limit passed.
  socket.abort();
  co_return ok;
}

QCoro::Task<QStringList> lookup(QString host) {
  const QHostInfo info = co_await LookupAwaitable(host);
  QStringList addresses;
  if (info.error() == QHostInfo::NoError)
    for (const QHostAddress& address : info.addresses()) addresses.push_back(address.toString());
  co_return addresses;
}

}  // namespace

QString NetworkController::defaultProbeHost() { return probeHostFor(true, QString()); }

QString NetworkController::probeHostFor(bool embeddedCloud, const QString& identityHost) {
  const QString configured = qEnvironmentVariable("QUORVEL_NETWORK_PROBE_HOST");
  if (!configured.isEmpty()) return configured;
  if (!embeddedCloud) {
    // An empty or unreadable identity host yields no host name here and falls through to the
    // loopback name.
    const QUrl url = serviceUrlFor(identityHost);
    if (!url.host().isEmpty()) return url.host();
  }
  return QStringLiteral("localhost");
}

QUrl NetworkController::serviceUrlFor(const QString& identityHost) {
  // Without a scheme, QUrl would take "cloud:8443" for the scheme "cloud" with a path; with https
  // in front, the host is "cloud" and the port 8443.
  return QUrl(identityHost.contains(QStringLiteral("://")) ? identityHost
                                                           : QStringLiteral("https://") + identityHost);
}

NetworkController::Resolver NetworkController::systemResolver() {
  return [](QString host) { return lookup(host); };
}

NetworkController::Connector NetworkController::systemConnector() {
  return [](QString host, quint16 port) { return connectOnce(host, port); };
}

void NetworkController::setProxyProbe(QUrl service, Connector connector) {
  service_ = std::move(service);
  connector_ = std::move(connector);
}

std::optional<NetworkController::Endpoint> NetworkController::proxyEndpoint() const {
  // A probe host named in the settings is looked up whatever the proxy.
  if (!connector_ || !service_.isValid() || service_.host().isEmpty() ||
      !qEnvironmentVariable("QUORVEL_NETWORK_PROBE_HOST").isEmpty())
    return std::nullopt;
  const QString host = service_.host();
  // QHostAddress of an ordinary name is a null address and not loopback, so the last test catches
  // only literal addresses such as 127.0.0.1.
  if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0 ||
      host.endsWith(QLatin1String(".localhost"), Qt::CaseInsensitive) || QHostAddress(host).isLoopback())
    return std::nullopt;
  // Qt lists proxies in order of preference, and the first entry of a handled type decides. A list
  // of NoProxy then HttpProxy means a direct network and so a name lookup; an FTP proxy is passed
  // over.
  for (const QNetworkProxy& proxy : QNetworkProxyFactory::proxyForQuery(QNetworkProxyQuery(service_))) {
    switch (proxy.type()) {
      case QNetworkProxy::NoProxy:
        return std::nullopt;
      case QNetworkProxy::HttpProxy:
      case QNetworkProxy::HttpCachingProxy:
      case QNetworkProxy::Socks5Proxy:
        return Endpoint{proxy.hostName(), proxy.port()};
      default:
        break;
    }
  }
  return std::nullopt;
}

QString NetworkController::probeProxy() const {
  const auto proxy = proxyEndpoint();
  return proxy ? proxy->host + QLatin1Char(':') + QString::number(proxy->port) : QString();
}

NetworkController::NetworkController(QString probeHost, Resolver resolver, quorvel::Scheduler* scheduler)
    : probeHost_(std::move(probeHost)),
      resolver_(std::move(resolver)),
      scheduler_(scheduler),
      stream_(quorvel::Broadcast<NetworkStatusEnum>::Delivery::Queued, scheduler),
      context_(std::make_unique<QObject>()) {}

// Cleared before the members go, so a probe resumed during the teardown sees false; one resumed
// later finds the pointer expired.
NetworkController::~NetworkController() { *alive_ = false; }

NetworkController& NetworkController::instance() {
  if (!g_instance) g_instance = std::make_unique<NetworkController>();
  return *g_instance;
}

// The caller owns the returned controller. Passing null makes the next instance() build a default
// one.
std::unique_ptr<NetworkController> NetworkController::replaceInstance(
    std::unique_ptr<NetworkController> controller) {
  auto previous = std::move(g_instance);
  g_instance = std::move(controller);
  g_initDone = false;  // a new instance is started by the next init
  return previous;
}

QCoro::Task<> NetworkController::init() {
  if (g_initDone) co_return;
  g_initDone = true;
  instance().start();
}

quorvel::Scheduler& NetworkController::scheduler() const {
  return scheduler_ ? *scheduler_ : quorvel::Scheduler::instance();
}

void NetworkController::start() {
  QObject::connect(
      ZorpException::streamException(), &ZorpExceptionStream::received, context_.get(),
      [](const ResponseStatusModel& response) {
        if (response.hasCode(ZorpExceptionCodesEnum::socketException))
          NotificationController::snackBar({.code = AppResponseCodesEnum::appNoInternetConnection});
      });
  // Not awaited: the first probe runs at once instead of one interval later, and the timer is set
  // while it may still be waiting.
  checkNetwork();
  timer_ = scheduler().periodic(kProbeIntervalMs, [this] { checkNetwork(); });
}

QCoro::Task<> NetworkController::checkNetwork() {
  // A tick or retry that comes while a probe waits for its lookup is dropped, not queued.
  auto guard = lock_.tryLock();
  if (!guard) co_return;
  std::weak_ptr<bool> alive = alive_;
  quorvel::Scheduler& clock = scheduler();
  const std::int64_t started = clock.nowMs();
  bool reached = false;
  try {
    // The choice is made anew for each probe, so a proxy set or dropped in between counts from the
    // next one.
    if (const auto proxy = proxyEndpoint()) {
      const std::optional<bool> accepted =
          co_await quorvel::withTimeout(connector_(proxy->host, proxy->port), kProbeLimitMs, clock);
      reached = accepted && *accepted;
    } else {
      const std::optional<QStringList> answer =
          co_await quorvel::withTimeout(resolver_(probeHost_), kProbeLimitMs, clock);
      // No value means the limit passed; an empty list means the lookup failed. Both leave the
      // result offline.
      reached = answer && !answer->isEmpty() && !answer->first().isEmpty();
    }
  } catch (...) {
    // A failed lookup or connection is an offline result, never an error.
  }
  if (alive.expired() || !*alive.lock()) co_return;
  const std::int64_t elapsed = clock.nowMs() - started;
  NetworkStatusEnum result = NetworkStatusEnum::offline;
  // Time matters only for a probe that succeeded: 1500 ms still counts as online, 1501 ms as slow.
  if (reached) result = elapsed <= kSlowAfterMs ? NetworkStatusEnum::online : NetworkStatusEnum::slow;
  updateStatus(result);
}

void NetworkController::updateStatus(NetworkStatusEnum result) {
  // Failures one and two each plan a retry and leave the status alone; the third announces
  // offline, and from then on only the periodic timer probes. Any success, even a slow one, sets
  // the count back to 0, so two failures, a success and two more failures announce nothing.
  offlineRetries_ = result == NetworkStatusEnum::offline ? offlineRetries_ + 1 : 0;
  if (result == NetworkStatusEnum::offline && offlineRetries_ < kOfflineAfterFailures) {
    retry_ = scheduler().singleShot(kRetryDelayMs, [this] { checkNetwork(); });
    return;
  }
  // The status starts as online, so a good first probe sends no event, and a lasting outage sends
  // just one.
  if (result != status_) {
    status_ = result;
    stream_.add(result);
  }
}
