#pragma once

#include "cloud/cloud_http.h"
#include "quorvel_async/mailbox.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace quorvel::local_cloud {
class LocalCloudHost;
}

namespace quorvel::cloud {

// A back end in this process, reached without a socket: the request goes to it as a value and the reply
// comes back as one, so no other process can come between them or jam the way.
class LocalRoute {
 public:
  virtual ~LocalRoute() = default;
  // Hands the request over; `done` runs once, on any thread.
  virtual void send(QByteArray method, QUrl url, QByteArray body,
                    QList<QPair<QByteArray, QByteArray>> headers, std::function<void(HttpResult)> done) = 0;
};

// The route to the embedded back end. The host outlives the route's use (its owner removes the route from
// the clients first).
std::shared_ptr<LocalRoute> routeTo(quorvel::local_cloud::LocalCloudHost& host);

// One client's exchanges over its local routes, with the client's limits: a reply past the cap fails, and
// so does one that does not come within the idle limit (nothing moves until the whole reply is there).
class LocalExchanges {
 public:
  LocalExchanges();
  ~LocalExchanges();
  LocalExchanges(const LocalExchanges&) = delete;
  LocalExchanges& operator=(const LocalExchanges&) = delete;

  // Requests to `origin` ("http://host[:port]") take the route; a null route removes it, and the exchanges
  // open on it end with a transport error.
  void setRoute(const QString& origin, std::shared_ptr<LocalRoute> route);
  std::shared_ptr<LocalRoute> routeFor(const QUrl& url) const;

  QCoro::Task<HttpResult> send(std::shared_ptr<LocalRoute> route, QByteArray method, QUrl url,
                               QByteArray body, QList<QPair<QByteArray, QByteArray>> headers,
                               CloudHttpLimits limits);
  // Ends every open exchange with `error`; their calls resume before this returns.
  void abortAll(const QString& error);
  int open() const { return int(open_.size()); }

  struct Pending;

 private:
  void end(const std::shared_ptr<LocalRoute>* only, const QString& error);

  std::map<QString, std::shared_ptr<LocalRoute>> routes_;
  std::vector<std::shared_ptr<Pending>> open_;
  // Where replies from other threads and the time limits come in; closed first when this goes.
  quorvel::Mailbox mailbox_;
};

}  // namespace quorvel::cloud
