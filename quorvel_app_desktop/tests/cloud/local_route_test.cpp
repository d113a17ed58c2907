// The in-process route of the cloud transport keeps the client's limits: a reply past the cap fails, a reply
// that does not come within the time limit fails, and the client's abort or the route's removal ends the
// open calls at once. Replies may come from any thread, and late ones reach nobody.
#include "cloud/local_route.h"
#include "cloud/reply_readers.h"
#include "local_cloud_fixture.h"
#include "quorvel_async/virtual_scheduler.h"
#include "zorp_exception/errors.h"

#include <gtest/gtest.h>

#include <future>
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

// A reply's body is parsed on the readers' thread, not the caller's; the call stays open (in flight) until
// the parse is back, and the client's abort ends it even then.
TEST(LocalRouteTest, RepliesAreParsedOffTheCallersThread) {
  auto http = std::make_unique<CloudHttp>();
  auto route = std::make_shared<HeldRoute>();
  http->setLocalRoute(QStringLiteral("http://back.invalid"), route);
  const QUrl url(QStringLiteral("http://back.invalid/v1/token"));

  // Work runs elsewhere and the caller resumes in its own thread.
  const std::thread::id here = std::this_thread::get_id();
  std::function<std::thread::id()> where = [] { return std::this_thread::get_id(); };
  const auto ran = [&http, &where, here]() -> QCoro::Task<bool> {
    const auto there = co_await http->offThread(where);
    co_return there&&* there != here&& std::this_thread::get_id() == here;
  };
  EXPECT_TRUE(await(ran()));
  // What the work throws is thrown to the caller.
  std::function<int()> throwing = []() -> int { throw zorp::TypeError("bad reply"); };
  EXPECT_THROW(await(http->offThread(throwing)), zorp::TypeError);

  // Holds the readers' thread until opened.
  struct Gate {
    std::promise<void> open;
    std::shared_future<void> opened = open.get_future().share();
    std::function<int()> waiter() const {
      return [f = opened] {
        f.wait();
        return 0;
      };
    }
  };

  // The readers' thread held, a reply waits for its parse.
  Gate release;
  std::function<int()> hold = release.waiter();
  auto holding = http->offThread(hold);
  auto parsed = http->send("GET", url);
  route->answer(0, 200, R"({"documents":[{"name":"a"}]})");
  for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
  EXPECT_EQ(http->inFlight(), 2);  // the reply and the holder
  release.open.set_value();
  const HttpResult r = await(std::move(parsed));
  ASSERT_EQ(r.status, 200);
  ASSERT_TRUE(r.json);
  EXPECT_EQ((*r.json)["documents"][0]["name"], "a");
  EXPECT_EQ(*replyJson(r), *r.json);
  await(std::move(holding));

  // Aborted while its parse waits: the call ends now, as a transport failure.
  Gate releaseAgain;
  std::function<int()> holdAgain = releaseAgain.waiter();
  auto heldAgain = http->offThread(holdAgain);
  auto dropped = http->send("GET", url);
  route->answer(1, 200, R"({"a":1})");
  for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
  http->abortAll();
  EXPECT_EQ(http->inFlight(), 0);
  const HttpResult d = await(std::move(dropped));
  EXPECT_EQ(d.status, 0);
  EXPECT_FALSE(d.json);
  EXPECT_FALSE(d.transportError.isEmpty());
  EXPECT_FALSE(await(std::move(heldAgain)).has_value());
  releaseAgain.open.set_value();
}

// A reply whose reading takes long (a large one, seconds at the cap) holds no other call: a sign-in answered
// meanwhile is read and taken while the large reply still waits for its reader.
TEST(LocalRouteTest, ASlowReplyHoldsNoOtherCallsReply) {
  MemorySessionStore store;
  QtScheduler scheduler;
  CloudHttp http;
  const QString base = QStringLiteral("http://back.invalid");
  auto route = std::make_shared<HeldRoute>();
  http.setLocalRoute(base, route);
  IdentityClient identity(CloudSettings::forLocalBackend(base, QStringLiteral("p")), store, scheduler, http);

  // The large replies' reader held, as by the reading of a reply at the cap.
  std::promise<void> open;
  std::function<int()> held = [opened = open.get_future().share()] {
    opened.wait();
    return 0;
  };
  auto holding = http.offThread(held, ReplyReaders::Lane::large);
  auto large = http.send("GET", QUrl(base + QStringLiteral("/v1/list")));
  route->answer(0, 200, "[" + QByteArray(ReplyReaders::kSmallReplyBytes, ' ') + "]");
  for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
  EXPECT_EQ(http.inFlight(), 2);  // the large reply waits for its reader

  auto signIn =
      identity.signInWithPassword(QString::fromUtf8("ana@example.com"), QString::fromUtf8("secret1"));
  ASSERT_EQ(route->held(), 2u);
  route->answer(1, 200, R"({"localId":"u1","idToken":"a.b.c","refreshToken":"r","email":"ana@example.com"})");
  await(std::move(signIn));
  ASSERT_TRUE(identity.currentUser().has_value());
  EXPECT_EQ(identity.currentUser()->uid, QStringLiteral("u1"));
  EXPECT_EQ(http.inFlight(), 2);

  open.set_value();
  const HttpResult read = await(std::move(large));
  EXPECT_EQ(read.status, 200);
  ASSERT_TRUE(read.json);
  EXPECT_TRUE(read.json->is_array());
  EXPECT_TRUE(await(std::move(holding)).has_value());
}

}  // namespace
}  // namespace quorvel::cloud::test
