#include "local_cloud/local_cloud_host.h"

#include "local_cloud/local_cloud_backend.h"
#include "local_cloud/local_cloud_server.h"

#include <QMetaObject>
#include <QSslConfiguration>
#include <QThread>

namespace quorvel::local_cloud {

LocalCloudHost::LocalCloudHost(LocalCloudConfig config) : config_(std::move(config)) {}

LocalCloudHost::~LocalCloudHost() {
  if (!thread_) return;
  if (server_) {
    QMetaObject::invokeMethod(
        server_, [server = server_] { delete server; }, Qt::BlockingQueuedConnection);
  }
  thread_->quit();
  thread_->wait();
  delete anchor_;
}

quint16 LocalCloudHost::start() {
  if (thread_) return port_;
#if QT_CONFIG(ssl)
  // The HTTP server loads the TLS library when it is made. Loaded there first, the library keeps per-thread
  // error state in the server thread, freed only when that thread is gone; a QThread's wait() returns
  // before then, so at exit the library's own clean-up can run first and leave it unfreed. Loaded here, the
  // state is the calling thread's.
  QSslConfiguration::defaultConfiguration();
#endif
  thread_ = std::make_unique<QThread>();
  thread_->setObjectName(QStringLiteral("local_cloud"));
  anchor_ = new QObject;
  anchor_->moveToThread(thread_.get());
  thread_->start();
  // The server is made inside the thread, so its SQLite connection and sockets belong to it.
  QMetaObject::invokeMethod(
      anchor_,
      [this] {
        auto* server = new LocalCloudServer(config_);
        port_ = server->listen(0);
        if (port_ == 0) {
          error_ = server->backend().isOpen() ? QStringLiteral("cannot bind a loopback port")
                                              : server->backend().errorString();
          delete server;
          return;
        }
        programKey_ = server->backend().programKey();
        server_ = server;
      },
      Qt::BlockingQueuedConnection);
  return port_;
}

QString LocalCloudHost::baseUrl() const { return QStringLiteral("http://127.0.0.1:%1").arg(port_); }

bool LocalCloudHost::seedDocument(const QString& collection, const QString& id, const Json& fields) {
  if (!server_) return false;
  bool ok = false;
  QMetaObject::invokeMethod(
      server_, [&] { ok = server_->backend().seedDocument(collection, id, fields); },
      Qt::BlockingQueuedConnection);
  return ok;
}

}  // namespace quorvel::local_cloud
