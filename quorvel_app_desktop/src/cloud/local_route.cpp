/*
 * Carries HTTP exchanges to a back end reached by a call instead of a connection, chosen by the
 * URL's origin. LocalExchanges::send hands the request to the route and waits on a Pending; the
 * reply and the time limit both arrive as letters through mailbox_, so they take effect in the
 * client's thread and in a later turn. Removing a route or aborting ends the waiting exchanges
 * directly. Whichever outcome comes first counts, and later ones are ignored.
 */
#include "cloud/local_route.h"

#include "cloud/http_reply_parser.h"
#include "local_cloud/local_cloud_host.h"
#include "quorvel_async/pending.h"
#include "quorvel_async/scheduler.h"

#include <QUrlQuery>

#include <algorithm>
#include <utility>

namespace quorvel::cloud {

namespace {

QString originOf(const QUrl& url) {
  QString origin = url.scheme().toLower() + QStringLiteral("://") + url.host().toLower();
  if (url.port() > 0) origin += QLatin1Char(':') + QString::number(url.port());
  return origin;
}

class HostRoute final : public LocalRoute {
 public:
  // Keeps a reference, so the host must outlive the route.
  explicit HostRoute(quorvel::local_cloud::LocalCloudHost& host) : host_(host) {}

  void send(QByteArray method, QUrl url, QByteArray body, QList<QPair<QByteArray, QByteArray>> headers,
            std::function<void(HttpResult)> done) override {
    quorvel::local_cloud::HttpRequest request;
    request.method = std::move(method);
    request.path = url.path(QUrl::FullyDecoded);
    request.query = QUrlQuery(url);
    request.headers = std::move(headers);
    request.body = std::move(body);
    host_.call(std::move(request), [done = std::move(done)](quorvel::local_cloud::HttpReply reply) {
      HttpResult result;
      result.status = reply.status;
      result.headers = std::move(reply.headers);
      // The host gives the content type apart from its headers; here it joins them as the first.
      result.headers.prepend({"Content-Type", reply.contentType});
      result.body = std::move(reply.body);
      done(std::move(result));
    });
  }

 private:
  quorvel::local_cloud::LocalCloudHost& host_;
};

HttpResult failure(const QString& error) {
  HttpResult result;
  result.transportError = error;
  return result;
}

}  // namespace

std::shared_ptr<LocalRoute> routeTo(quorvel::local_cloud::LocalCloudHost& host) {
  return std::make_shared<HostRoute>(host);
}

// One exchange: ended once, by its reply, its time limit or an abort.
struct LocalExchanges::Pending : quorvel::Pending<HttpResult> {
  std::shared_ptr<LocalRoute> route;
  ScopedTimer limit;

  void finish(HttpResult result) {
    // A reply and the time limit may both be on their way as letters; the second to arrive stops
    // here.
    if (ended) return;
    limit.cancel();
    quorvel::Pending<HttpResult>::finish(std::move(result));
  }
};

namespace {

// A letter for the client's thread that ends the exchange, should it still wait.
quorvel::Mailbox::Letter exchangeEnding(std::weak_ptr<LocalExchanges::Pending> pending, HttpResult result) {
  return [pending = std::move(pending), result = std::move(result)]() mutable {
    if (const auto p = pending.lock()) p->finish(std::move(result));
  };
}

}  // namespace

LocalExchanges::LocalExchanges() = default;

// Replies not yet delivered go with the mailbox, in this thread.
LocalExchanges::~LocalExchanges() {
  // Ends the waiting calls while the members still exist, then closes the mailbox.
  abortAll(QStringLiteral("The HTTP client is closing"));
  mailbox_.close();
}

// A null route removes the origin's entry and fails the exchanges waiting on it. Replacing a route
// leaves those on the old one running.
void LocalExchanges::setRoute(const QString& origin, std::shared_ptr<LocalRoute> route) {
  const QString key = originOf(QUrl(origin));
  if (route) {
    routes_[key] = std::move(route);
    return;
  }
  const auto it = routes_.find(key);
  if (it == routes_.end()) return;
  // Keeps the route alive past the erase, as end still compares against it. Erasing first means a
  // caller resumed by end no longer finds the stopped route.
  const std::shared_ptr<LocalRoute> gone = it->second;
  routes_.erase(it);
  end(&gone, QStringLiteral("The back end has stopped"));
}

std::shared_ptr<LocalRoute> LocalExchanges::routeFor(const QUrl& url) const {
  if (routes_.empty()) return nullptr;
  const auto it = routes_.find(originOf(url));
  return it == routes_.end() ? nullptr : it->second;
}

QCoro::Task<HttpResult> LocalExchanges::send(std::shared_ptr<LocalRoute> route, QByteArray method, QUrl url,
                                             QByteArray body, QList<QPair<QByteArray, QByteArray>> headers,
                                             CloudHttpLimits limits) {
  const auto pending = std::make_shared<Pending>();
  pending->route = route;
  const quorvel::OpenCall<Pending> call(open_, pending);
  const quorvel::Mailbox::Address address = mailbox_.address();
  const std::weak_ptr<Pending> weak = pending;
  // Nothing moves before the whole reply is there, so the idle limit bounds the wait, as the total one does.
  qint64 waitMs = limits.idleTimeoutMs > 0 ? limits.idleTimeoutMs : limits.totalTimeoutMs;
  // An idle limit of 30000 and a total of 10000 wait 10000 ms; with no idle limit the total one
  // holds; with neither there is no timer.
  if (limits.totalTimeoutMs > 0) waitMs = std::min(waitMs, limits.totalTimeoutMs);
  if (waitMs > 0) {
    const QString error = QStringLiteral("No reply within %1 s").arg(waitMs / 1000.0);
    // Ends it in a later turn, outside the timer's own call.
    pending->limit = Scheduler::instance().singleShot(
        waitMs, [address, weak, error] { address.post(exchangeEnding(weak, failure(error))); });
  }
  // The reply is posted even if the route answers at once, so it cannot end the exchange inside
  // route->send. The weak pointer lets a late reply find nothing to end.
  std::function<void(HttpResult)> done = [address, weak](HttpResult result) {
    address.post(exchangeEnding(weak, std::move(result)));
  };
  route->send(std::move(method), std::move(url), std::move(body), std::move(headers), std::move(done));

  HttpResult result = co_await *pending;
  // The size is known once the body is whole, so the cap is applied here; a body of exactly
  // maxReplyBytes passes.
  if (result.status != 0 && result.body.size() > limits.maxReplyBytes) {
    co_return failure(HttpReplyParser::tooLarge(limits.maxReplyBytes));
  }
  co_return result;
}

void LocalExchanges::abortAll(const QString& error) { end(nullptr, error); }

// A null `only` selects every open exchange, otherwise those sent by that route.
void LocalExchanges::end(const std::shared_ptr<LocalRoute>* only, const QString& error) {
  quorvel::finishOpen(open_, failure(error),
                      [only](const Pending& pending) { return !only || pending.route == *only; });
}

}  // namespace quorvel::cloud
