#pragma once

#include "local_cloud/local_cloud_backend.h"

#include <QObject>
#include <QStringList>

#include <functional>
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

// Serves one stand-in provider page of a back end that another object owns: only the page's paths, only to
// requests that show the page's key (in the query or the posted form, as "page_key"), on a free loopback
// port, with the same bounds on connections as the server. Everything else is 404 and never reaches the
// back end. Lives in a thread of its own; the handler takes each request that passed, marked as the page's,
// to the back end and returns its answer.
class PageListener : public QObject {
 public:
  using Handler = std::function<HttpReply(const HttpRequest&)>;
  // config: the connections' bounds and clock (its clock is read in this thread).
  PageListener(LocalCloudConfig config, Handler handler, QStringList paths, QString key,
               QObject* parent = nullptr);
  ~PageListener() override;

  quint16 listen();  // 0 on failure
  QString origin() const { return QStringLiteral("http://127.0.0.1:%1").arg(port_); }

 private:
  LocalCloudConfig config_;
  Handler handler_;
  QStringList paths_;
  QString key_;
  std::unique_ptr<QAbstractHttpServer> http_;
  quint16 port_ = 0;
};

}  // namespace quorvel::local_cloud
