#include "platform/controllers/network_controller.h"

#include <QCoreApplication>
#include <QHostAddress>
#include <QHostInfo>
#include <QObject>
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
      info_ = info;
      handle.resume();
    });
  }
  QHostInfo await_resume() const { return info_; }

 private:
  QString host_;
  QHostInfo info_;
};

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
    const QUrl url(identityHost.contains(QStringLiteral("://")) ? identityHost
                                                                : QStringLiteral("https://") + identityHost);
    if (!url.host().isEmpty()) return url.host();
  }
  return QStringLiteral("localhost");
}

NetworkController::Resolver NetworkController::systemResolver() {
  return [](QString host) { return lookup(host); };
}

NetworkController::NetworkController(QString probeHost, Resolver resolver, quorvel::Scheduler* scheduler)
    : probeHost_(std::move(probeHost)),
      resolver_(std::move(resolver)),
      scheduler_(scheduler),
      stream_(quorvel::Broadcast<NetworkStatusEnum>::Delivery::Queued, scheduler),
      context_(std::make_unique<QObject>()) {}

NetworkController::~NetworkController() { *alive_ = false; }

NetworkController& NetworkController::instance() {
  if (!g_instance) g_instance = std::make_unique<NetworkController>();
  return *g_instance;
}

std::unique_ptr<NetworkController> NetworkController::replaceInstance(
    std::unique_ptr<NetworkController> controller) {
  auto previous = std::move(g_instance);
  g_instance = std::move(controller);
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
  std::optional<QStringList> answer;
  try {
    answer = co_await quorvel::withTimeout(resolver_(probeHost_), kProbeLimitMs, clock);
  } catch (...) {
    // A failed lookup is an offline result, never an error.
  }
  if (alive.expired() || !*alive.lock()) co_return;
  const std::int64_t elapsed = clock.nowMs() - started;
  NetworkStatusEnum result = NetworkStatusEnum::offline;
  if (answer && !answer->isEmpty() && !answer->first().isEmpty())
    result = elapsed <= kSlowAfterMs ? NetworkStatusEnum::online : NetworkStatusEnum::slow;
  updateStatus(result);
}

void NetworkController::updateStatus(NetworkStatusEnum result) {
  offlineRetries_ = result == NetworkStatusEnum::offline ? offlineRetries_ + 1 : 0;
  if (result == NetworkStatusEnum::offline && offlineRetries_ < kOfflineAfterFailures) {
    retry_ = scheduler().singleShot(kRetryDelayMs, [this] { checkNetwork(); });
    return;
  }
  if (result != status_) {
    status_ = result;
    stream_.add(result);
  }
}
