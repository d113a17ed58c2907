#include "cloud/local_route.h"

#include "cloud/http_reply_parser.h"
#include "quorvel_async/pending.h"
#include "local_cloud/doorbell.h"
#include "local_cloud/local_cloud_host.h"
#include "quorvel_async/scheduler.h"

#include <QUrlQuery>

#include <algorithm>
#include <coroutine>
#include <mutex>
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
struct LocalExchanges::Pending {
  std::shared_ptr<LocalRoute> route;
  HttpResult result;
  bool ended = false;
  std::coroutine_handle<> waiter;
  ScopedTimer limit;

  void finish(HttpResult outcome) {
    if (ended) return;
    ended = true;
    result = std::move(outcome);
    limit.cancel();
    if (waiter) std::exchange(waiter, {}).resume();
  }
};

// Where replies from other threads are handed in. They wait in a list under a std::mutex (which
// ThreadSanitizer sees; Qt's event queue hands over under locks it cannot see), and the client's thread is
// woken by a doorbell of its own, cleared under the lock before it goes, so nothing rings one that has gone.
struct LocalExchanges::Inbox {
  struct Delivery {
    std::weak_ptr<Pending> pending;
    HttpResult result;
  };
  std::mutex mutex;
  quorvel::local_cloud::Doorbell* bell = nullptr;
  std::vector<Delivery> waiting;
  bool rung = false;

  // In the client's thread.
  void drain() {
    std::vector<Delivery> taken;
    {
      std::lock_guard lock(mutex);
      rung = false;
      taken.swap(waiting);
    }
    for (Delivery& d : taken) {
      if (const auto p = d.pending.lock()) p->finish(std::move(d.result));
    }
  }
};

namespace {

void deliver(const std::weak_ptr<LocalExchanges::Inbox>& inbox,
             const std::weak_ptr<LocalExchanges::Pending>& pending, HttpResult result) {
  const auto box = inbox.lock();
  if (!box) return;
  std::lock_guard lock(box->mutex);
  if (!box->bell) return;
  box->waiting.push_back({pending, std::move(result)});
  if (box->rung) return;
  box->rung = true;
  box->bell->ring();
}

}  // namespace

LocalExchanges::LocalExchanges() : inbox_(std::make_shared<Inbox>()) {
  inbox_->bell = new quorvel::local_cloud::Doorbell([inbox = inbox_.get()] { inbox->drain(); });
}

LocalExchanges::~LocalExchanges() {
  abortAll(QStringLiteral("The HTTP client is closing"));
  quorvel::local_cloud::Doorbell* bell = nullptr;
  {
    std::lock_guard lock(inbox_->mutex);
    bell = std::exchange(inbox_->bell, nullptr);
    inbox_->waiting.clear();  // replies not yet delivered go with it
  }
  delete bell;
}

void LocalExchanges::setRoute(const QString& origin, std::shared_ptr<LocalRoute> route) {
  const QString key = originOf(QUrl(origin));
  if (route) {
    routes_[key] = std::move(route);
    return;
  }
  const auto it = routes_.find(key);
  if (it == routes_.end()) return;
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
  const std::weak_ptr<Inbox> inbox = inbox_;
  const std::weak_ptr<Pending> weak = pending;
  // Nothing moves before the whole reply is there, so the idle limit bounds the wait, as the total one does.
  qint64 waitMs = limits.idleTimeoutMs > 0 ? limits.idleTimeoutMs : limits.totalTimeoutMs;
  if (limits.totalTimeoutMs > 0) waitMs = std::min(waitMs, limits.totalTimeoutMs);
  if (waitMs > 0) {
    const QString error = QStringLiteral("No reply within %1 s").arg(waitMs / 1000.0);
    pending->limit = Scheduler::instance().singleShot(waitMs, [inbox, weak, error] {
      deliver(inbox, weak, failure(error));  // ends it in a later turn, outside the timer's own call
    });
  }
  std::function<void(HttpResult)> done = [inbox, weak](HttpResult result) {
    deliver(inbox, weak, std::move(result));
  };
  route->send(std::move(method), std::move(url), std::move(body), std::move(headers), std::move(done));

  struct Awaiter {
    Pending& pending;
    bool await_ready() const noexcept { return pending.ended; }
    void await_suspend(std::coroutine_handle<> waiter) noexcept { pending.waiter = waiter; }
    void await_resume() const noexcept {}
  };
  Awaiter reply{*pending};
  co_await reply;
  HttpResult result = std::move(pending->result);
  if (result.status != 0 && result.body.size() > limits.maxReplyBytes) {
    co_return failure(HttpReplyParser::tooLarge(limits.maxReplyBytes));
  }
  co_return result;
}

void LocalExchanges::abortAll(const QString& error) { end(nullptr, error); }

void LocalExchanges::end(const std::shared_ptr<LocalRoute>* only, const QString& error) {
  // A call resumed here may open or end others: each is looked at again before it is ended.
  const std::vector<std::shared_ptr<Pending>> open = open_;
  for (const auto& pending : open) {
    if (pending->ended || (only && pending->route != *only)) continue;
    pending->finish(failure(error));
  }
}

}  // namespace quorvel::cloud
