#pragma once

#include <qcoro/qcorotask.h>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "domain/enums/network_status_enum.h"
#include "quorvel_async/async_lock.h"
#include "quorvel_async/broadcast.h"
#include "quorvel_async/scheduler.h"

class QObject;

// Whether the internet can be reached: a name lookup of the probe host at start and every 60 s, timed;
// offline is announced only after three failed probes in a row, 2 s apart. Where a proxy serves the cloud
// (Qt's proxy choice for the service's address), the probe is a connection to that proxy instead: on such a
// network names are often resolved only by the proxy, and the proxy is what the program's calls need. Also
// shows the no-internet message whenever the error package reports a socket failure.
class NetworkController {
 public:
  // Resolves a host name to its addresses (empty on failure).
  using Resolver = std::function<QCoro::Task<QStringList>(QString host)>;
  // Opens a TCP connection to host:port and closes it; true when it was accepted.
  using Connector = std::function<QCoro::Task<bool>(QString host, quint16 port)>;

  static constexpr std::int64_t kProbeIntervalMs = 60000;
  static constexpr std::int64_t kRetryDelayMs = 2000;
  static constexpr std::int64_t kSlowAfterMs = 1500;
  // A lookup that has not answered by then counts as failed.
  static constexpr std::int64_t kProbeLimitMs = 10000;
  static constexpr int kOfflineAfterFailures = 3;

  // The probe host setting: $QUORVEL_NETWORK_PROBE_HOST, else the loopback name.
  static QString defaultProbeHost();
  // The host that tells whether the cloud in use can be reached: the loopback name for the embedded
  // back end, else the identity service's host (a URL or a bare name). The setting overrides both.
  static QString probeHostFor(bool embeddedCloud, const QString& identityHost);
  // The cloud's address from its identity host, which may come without a scheme (then https).
  static QUrl serviceUrlFor(const QString& identityHost);
  // The operating system's name resolution.
  static Resolver systemResolver();
  // A plain TCP connection (never through a proxy), given up after kProbeLimitMs.
  static Connector systemConnector();

  explicit NetworkController(QString probeHost = defaultProbeHost(), Resolver resolver = systemResolver(),
                             quorvel::Scheduler* scheduler = nullptr);
  ~NetworkController();
  NetworkController(const NetworkController&) = delete;
  NetworkController& operator=(const NetworkController&) = delete;

  static NetworkController& instance();
  static std::unique_ptr<NetworkController> replaceInstance(std::unique_ptr<NetworkController> controller);
  // Once per process: starts the error listener and the probe timer of the instance.
  static QCoro::Task<> init();

  // The error listener, then the first probe and the 60 s timer.
  void start();

  quorvel::Broadcast<NetworkStatusEnum>& streamStatus() { return stream_; }
  NetworkStatusEnum status() const { return status_; }
  bool hasInternet() const { return status_ != NetworkStatusEnum::offline; }
  int offlineRetries() const { return offlineRetries_; }
  const QString& probeHost() const { return probeHost_; }
  // Probes through the proxy Qt chooses for `service` (the cloud's address), when it chooses one and the
  // probe host is not set ($QUORVEL_NETWORK_PROBE_HOST); loopback addresses never have one.
  void setProxyProbe(QUrl service, Connector connector = systemConnector());
  // The proxy the next probe connects to ("host:port"), empty when it looks the probe host up.
  QString probeProxy() const;

  // One probe, unless one is running (then nothing).
  QCoro::Task<> checkNetwork();

 private:
  void updateStatus(NetworkStatusEnum result);
  quorvel::Scheduler& scheduler() const;

  struct Endpoint {
    QString host;
    quint16 port = 0;
  };
  std::optional<Endpoint> proxyEndpoint() const;

  QString probeHost_;
  Resolver resolver_;
  QUrl service_;
  Connector connector_;
  quorvel::Scheduler* scheduler_;
  NetworkStatusEnum status_ = NetworkStatusEnum::online;
  int offlineRetries_ = 0;
  quorvel::Broadcast<NetworkStatusEnum> stream_;
  quorvel::AsyncLock lock_;
  quorvel::ScopedTimer timer_;
  quorvel::ScopedTimer retry_;
  std::unique_ptr<QObject> context_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};
