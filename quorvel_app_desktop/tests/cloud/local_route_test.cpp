// The in-process route of the cloud transport keeps the client's limits: a reply past the cap fails, a reply
// that does not come within the time limit fails, and the client's abort or the route's removal ends the
// open calls at once. Replies may come from any thread, and late ones reach nobody.
#include "cloud/local_route.h"
#include "local_cloud_fixture.h"
#include "quorvel_async/virtual_scheduler.h"

#include <gtest/gtest.h>

#include <mutex>
#include <thread>

namespace quorvel::cloud::test {
namespace {

// Holds every request until the test answers it.
class HeldRoute final : public LocalRoute {
 public:
  void send(QByteArray, QUrl url, QByteArray, QList<QPair<QByteArray, QByteArray>>,
            std::function<void(HttpResult)> done) override {
    std::lock_guard lock(mutex_);
    paths_.push_back(url.path());
    held_.push_back(std::move(done));
  }
  // Answers the n-th request from a thread of its own, as the back end's thread does.
  void answer(std::size_t n, int status, QByteArray body) {
    std::function<void(HttpResult)> done;
    {
      std::lock_guard lock(mutex_);
      ASSERT_LT(n, held_.size());
      done = held_[n];
    }
    std::thread([done, status, body] {
      HttpResult r;
      r.status = status;
      r.body = body;
      done(r);
    }).join();
  }
  std::size_t held() {
    std::lock_guard lock(mutex_);
    return held_.size();
  }

 private:
  std::mutex mutex_;
  QStringList paths_;
  std::vector<std::function<void(HttpResult)>> held_;
};

TEST(LocalRouteTest, CallsKeepTheClientsLimitsAndEndWithIt) {
  VirtualScheduler clock(1'700'000'000'000);
  ScopedSchedulerInstance useClock(clock);
  auto http = std::make_unique<CloudHttp>();
  CloudHttpLimits limits;
  limits.maxReplyBytes = 8;
  limits.idleTimeoutMs = 30'000;
  http->setLimits(limits);
  auto route = std::make_shared<HeldRoute>();
  http->setLocalRoute(QStringLiteral("http://back.invalid"), route);
  const QUrl url(QStringLiteral("http://back.invalid/v1/token"));

  // Answered within the limits; the reply comes from another thread.
  auto answered = http->send("POST", url, "{}");
  EXPECT_EQ(http->inFlight(), 1);
  route->answer(0, 200, "small");
  HttpResult r = await(std::move(answered));
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, "small");
  EXPECT_EQ(http->inFlight(), 0);

  // Past the cap.
  auto large = http->send("GET", url);
  route->answer(1, 200, "too large a reply");
  r = await(std::move(large));
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(r.transportError.contains(QLatin1String("larger"))) << r.transportError.toStdString();

  // No reply within the limit; the late one afterwards reaches nobody.
  auto silent = http->send("GET", url);
  clock.advanceBy(29'999);
  QCoreApplication::processEvents();
  EXPECT_EQ(http->inFlight(), 1);
  clock.advanceBy(1);
  r = await(std::move(silent));
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(r.transportError.contains(QLatin1String("30 s"))) << r.transportError.toStdString();
  route->answer(2, 200, "late");
  QCoreApplication::processEvents();
  EXPECT_EQ(http->inFlight(), 0);

  // The client's abort ends the open calls before it returns; so does the route's removal.
  bool ended = false;
  const auto waitFor = [&ended](QCoro::Task<HttpResult> call) -> QCoro::Task<void> {
    const HttpResult result = co_await std::move(call);
    ended = result.status == 0 && !result.transportError.isEmpty();
  };
  auto aborted = waitFor(http->send("GET", url));
  http->abortAll();
  EXPECT_TRUE(ended);
  EXPECT_EQ(http->inFlight(), 0);
  ended = false;
  auto removed = waitFor(http->send("GET", url));
  http->setLocalRoute(QStringLiteral("http://back.invalid"), nullptr);
  EXPECT_TRUE(ended);

  // A reply to a client that has gone reaches nothing.
  http->setLocalRoute(QStringLiteral("http://back.invalid"), route);
  auto orphan = http->send("GET", url);
  const std::size_t last = route->held() - 1;
  http.reset();
  route->answer(last, 200, "nobody");
  QCoreApplication::processEvents();
  await(std::move(aborted));
  await(std::move(removed));
}

}  // namespace
}  // namespace quorvel::cloud::test
