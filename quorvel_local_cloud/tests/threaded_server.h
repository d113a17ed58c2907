#pragma once

#include "local_cloud/local_cloud_host.h"
#include "local_cloud/local_cloud_server.h"
#include "quorvel_async/background_worker.h"

#include <QSslConfiguration>

#include <memory>

namespace quorvel::local_cloud::test {

// The server on a loopback port in a thread of its own, so that the test's blocking sockets can talk to it.
class ThreadedServer {
 public:
  explicit ThreadedServer(LocalCloudConfig config) : config_(std::move(config)) {}
  ~ThreadedServer() {
    if (thread_) thread_->runBlocking([this] { delete server_; });
  }
  ThreadedServer(const ThreadedServer&) = delete;
  ThreadedServer& operator=(const ThreadedServer&) = delete;

  // The port, 0 on failure.
  quint16 start() {
#if QT_CONFIG(ssl)
    // The TLS library's per-thread state is then the caller's, not the server thread's (see the host).
    QSslConfiguration::defaultConfiguration();
#endif
    thread_ = std::make_unique<BackgroundWorker>("local_cloud_server");
    thread_->runBlocking([this] {
      server_ = new LocalCloudServer(config_);
      port_ = server_->listen(0);
      if (port_ == 0) error_ = server_->backend().errorString();
    });
    return port_;
  }
  quint16 port() const { return port_; }
  QString errorString() const { return error_; }

 private:
  LocalCloudConfig config_;
  std::unique_ptr<BackgroundWorker> thread_;
  LocalCloudServer* server_ = nullptr;
  quint16 port_ = 0;
  QString error_;
};

}  // namespace quorvel::local_cloud::test
