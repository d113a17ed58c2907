#pragma once

#include "local_cloud/local_cloud_backend.h"

#include <QObject>

#include <memory>

class QAbstractHttpServer;

namespace quorvel::local_cloud {

// Serves one back end over HTTP on the loopback interface.
class LocalCloudServer : public QObject {
 public:
  explicit LocalCloudServer(LocalCloudConfig config, QObject* parent = nullptr);
  ~LocalCloudServer() override;

  // Binds 127.0.0.1 on the port (0: a free one); returns the port, 0 on failure.
  quint16 listen(quint16 port = 0);
  quint16 port() const { return port_; }
  QString baseUrl() const;
  LocalCloudBackend& backend() { return *backend_; }

 private:
  std::unique_ptr<LocalCloudBackend> backend_;
  std::unique_ptr<QAbstractHttpServer> http_;
  quint16 port_ = 0;
};

}  // namespace quorvel::local_cloud
