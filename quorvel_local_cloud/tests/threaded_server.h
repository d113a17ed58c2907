#pragma once

#include "local_cloud/local_cloud_server.h"

#include <QMetaObject>
#include <QObject>
#include <QSslConfiguration>
#include <QThread>

#include <memory>

namespace quorvel::local_cloud::test {

// The server on a loopback port in a thread of its own, so that the test's blocking sockets can talk to it.
class ThreadedServer {
 public:
  explicit ThreadedServer(LocalCloudConfig config) : config_(std::move(config)) {}
  ~ThreadedServer() {
    if (!thread_) return;
    QMetaObject::invokeMethod(
        anchor_, [this] { delete server_; }, Qt::BlockingQueuedConnection);
    thread_->quit();
    thread_->wait();
    delete anchor_;
  }
  ThreadedServer(const ThreadedServer&) = delete;
  ThreadedServer& operator=(const ThreadedServer&) = delete;

  // The port, 0 on failure.
  quint16 start() {
#if QT_CONFIG(ssl)
    QSslConfiguration::defaultConfiguration();  // loaded in this thread, see LocalCloudHost::start
#endif
    thread_ = std::make_unique<QThread>();
    anchor_ = new QObject;
    anchor_->moveToThread(thread_.get());
    thread_->start();
    QMetaObject::invokeMethod(
        anchor_,
        [this] {
          server_ = new LocalCloudServer(config_);
          port_ = server_->listen(0);
          if (port_ == 0) error_ = server_->backend().errorString();
        },
        Qt::BlockingQueuedConnection);
    return port_;
  }
  quint16 port() const { return port_; }
  QString errorString() const { return error_; }

 private:
  LocalCloudConfig config_;
  std::unique_ptr<QThread> thread_;
  QObject* anchor_ = nullptr;
  LocalCloudServer* server_ = nullptr;
  quint16 port_ = 0;
  QString error_;
};

}  // namespace quorvel::local_cloud::test
