/*
 * Drives NetworkController on a virtual clock, with scripted name lookups in place of real ones,
 * and checks when it reports online, slow or offline. A test queues answers in FakeResolver,
 * starts the controller, advances the scheduler and compares statuses and lookup times to the
 * exact millisecond. Later tests check the choice of probe host and of proxy, or run the real
 * resolver and connector on the event loop. Those that change the probe host variable or the
 * application proxy, both process-wide, set them again before they end.
 */
#include "platform/controllers/network_controller.h"

#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QHostAddress>
#include <QNetworkProxy>
#include <QTcpServer>
#include <deque>
#include <optional>

#include "platform_test_support.h"
#include "quorvel_async/virtual_scheduler.h"
#include "zorp_exception/errors.h"
#include "zorp_exception/zorp_exception.h"

namespace {

// Lookups that answer after scripted virtual delays; an empty answer is a failed lookup.
struct FakeResolver {
  struct Answer {
    std::int64_t delayMs;
    QStringList addresses;
  };
  // Must be set before the first resolve(). It stands ahead of script because tests build the
  // struct as {&scheduler, answers}, which fills the fields in this order.
  quorvel::VirtualScheduler* scheduler;
  std::deque<Answer> script;
  std::vector<std::int64_t> lookupsAt;

  QCoro::Task<QStringList> resolve(QString) {
    lookupsAt.push_back(scheduler->nowMs());
    // The answer leaves the queue before the sleep, so a lookup that starts while another still
    // waits gets the next one. Once the script is used up, each further lookup finds the host at
    // once.
    Answer answer = script.empty() ? Answer{0, {"93.184.216.34"}} : script.front();
    if (!script.empty()) script.pop_front();
    co_await scheduler->sleep(answer.delayMs);
    co_return answer.addresses;
  }
};

const QStringList kFound{"93.184.216.34"};
const QStringList kNone{};

class NetworkControllerTest : public ::testing::Test {
 protected:
  // Lookups the controller gave up on still sleep on the virtual clock: let them answer, so their frames end
  // instead of being dropped with the clock.
  ~NetworkControllerTest() override {
    controller_.reset();
    scheduler_.runUntilIdle();
  }

  // Starts the controller on a scripted network. The listener is attached before start(), because
  // the first lookup already runs at 0 ms and a status published early would otherwise be missed.
  void make(std::deque<FakeResolver::Answer> script) {
    resolver_.scheduler = &scheduler_;
    resolver_.script = std::move(script);
    controller_ = std::make_unique<NetworkController>(
        "probe.test", [this](QString host) { return resolver_.resolve(host); }, &scheduler_);
    subscription_ = controller_->streamStatus().listen([this](const NetworkStatusEnum& s) {
      published_.push_back({s, scheduler_.nowMs()});
    });
    controller_->start();
  }

  // Declared ahead of the resolver and the controller, which are given its address, so that it is
  // destroyed after them.
  quorvel::VirtualScheduler scheduler_{0};
  FakeResolver resolver_;
  std::unique_ptr<NetworkController> controller_;
  quorvel::Subscription subscription_;
  std::vector<std::pair<NetworkStatusEnum, std::int64_t>> published_;
};

}  // namespace

// An answer after exactly 1500 ms still counts as online, one millisecond more as slow, and slow
// still means there is internet. Each case has its own clock, so its delay is measured from 0.
TEST_F(NetworkControllerTest, AnswerTimeDecidesOnlineOrSlow) {
  struct Case {
    std::int64_t delay;
    NetworkStatusEnum expected;
  };
  for (const Case& c : {Case{1500, NetworkStatusEnum::online}, Case{1501, NetworkStatusEnum::slow}}) {
    quorvel::VirtualScheduler scheduler(0);
    FakeResolver resolver{&scheduler, {{c.delay, kFound}}};
    NetworkController controller(
        "probe.test", [&](QString host) { return resolver.resolve(host); }, &scheduler);
    controller.start();
    scheduler.advanceBy(2000);
    EXPECT_EQ(controller.status(), c.expected) << c.delay;
    EXPECT_TRUE(controller.hasInternet()) << c.delay;
  }
}

// Failures at 0 and 2000 ms only raise the retry count, so at 3999 ms it is 2 and nothing is
// published. The third failure, at 4000, publishes offline. The clock then moves 55999 ms to
// 59999, one short of the tick at 60000, whose success publishes online and resets the count.
TEST_F(NetworkControllerTest, OfflineOnlyAfterThreeFailuresInARowTwoSecondsApart) {
  make({{0, kNone}, {0, kNone}, {0, kNone}, {0, kFound}});
  scheduler_.advanceBy(3999);
  EXPECT_TRUE(published_.empty());
  EXPECT_EQ(controller_->offlineRetries(), 2);
  scheduler_.advanceBy(1);
  EXPECT_EQ(resolver_.lookupsAt, (std::vector<std::int64_t>{0, 2000, 4000}));
  ASSERT_EQ(published_.size(), 1u);
  EXPECT_EQ(published_[0], (std::pair{NetworkStatusEnum::offline, std::int64_t{4000}}));
  EXPECT_FALSE(controller_->hasInternet());
  // Still offline: no further probe until the next tick, which finds the host again.
  scheduler_.advanceBy(55999);
  EXPECT_EQ(resolver_.lookupsAt.size(), 3u);
  scheduler_.advanceBy(1);
  ASSERT_EQ(published_.size(), 2u);
  EXPECT_EQ(published_[1], (std::pair{NetworkStatusEnum::online, std::int64_t{60000}}));
  EXPECT_EQ(controller_->offlineRetries(), 0);
}

// The third lookup starts at 4000 ms and succeeds at 4100, which clears the count before a third
// failure. The status was online all along, so the listener hears nothing, and by 10000 ms no
// fourth lookup has run.
TEST_F(NetworkControllerTest, TwoFailuresThenSuccessPublishNothing) {
  make({{0, kNone}, {0, kNone}, {100, kFound}});
  scheduler_.advanceBy(10000);
  EXPECT_TRUE(published_.empty());
  EXPECT_EQ(controller_->status(), NetworkStatusEnum::online);
  EXPECT_EQ(controller_->offlineRetries(), 0);
  EXPECT_EQ(resolver_.lookupsAt.size(), 3u);
}

TEST_F(NetworkControllerTest, ALookupThatNeverAnswersFailsAfterTenSecondsAndProbesNeverOverlap) {
  // Each lookup hangs for 100 s; ticks that come while one runs are dropped.
  make({{100000, kFound}, {100000, kFound}, {100000, kFound}});
  scheduler_.advanceBy(10000);
  EXPECT_EQ(controller_->offlineRetries(), 1);
  // Each attempt takes 10 s to time out and 2 s pass before the next, so lookups start at 0, 12000
  // and 24000 ms. The third gives up at 34000, which is where this step brings the clock.
  scheduler_.advanceBy(2000 + 10000 + 2000 + 10000);
  ASSERT_EQ(published_.size(), 1u);
  EXPECT_EQ(published_[0], (std::pair{NetworkStatusEnum::offline, std::int64_t{34000}}));
  EXPECT_EQ(resolver_.lookupsAt, (std::vector<std::int64_t>{0, 12000, 24000}));
}

TEST_F(NetworkControllerTest, SocketFailureShowsTheNoInternetMessageWhileOnline) {
  platform_test::RecordingSink sink;
  make({});
  scheduler_.advanceBy(10);
  ZorpException::handle(zorp::SocketException("Connection refused"));
  ZorpException::handle(zorp::FileSystemException("unrelated"));
  // Queued deliveries run before the count is checked, so a message for the unrelated file error
  // would show up here as a second one.
  platform_test::spin();
  EXPECT_EQ(controller_->status(), NetworkStatusEnum::online);
  ASSERT_EQ(sink.messages.size(), 1u);
  EXPECT_TRUE(sink.messages[0].hasCode(AppResponseCodesEnum::appNoInternetConnection));
}

// An embedded cloud is probed as localhost. Otherwise the host is cut out of the identity address,
// with or without a scheme, and the port is dropped. A non-empty setting wins over both.
TEST(NetworkProbeHost, FollowsTheCloudInUseUnlessSet) {
  struct Case {
    bool embedded;
    const char* identityHost;
    const char* setting;
    const char* expected;
  };
  const Case cases[] = {
      {true, "http://127.0.0.1:4711", "", "localhost"},
      {false, "https://identity.cloud.test", "", "identity.cloud.test"},
      {false, "identity.cloud.test:443", "", "identity.cloud.test"},
      {false, "https://identity.cloud.test", "probe.test", "probe.test"},
      {true, "", "probe.test", "probe.test"},
  };
  const QByteArray saved = qgetenv("QUORVEL_NETWORK_PROBE_HOST");
  for (const Case& c : cases) {
    qputenv("QUORVEL_NETWORK_PROBE_HOST", c.setting);
    EXPECT_EQ(NetworkController::probeHostFor(c.embedded, c.identityHost), c.expected) << c.identityHost;
  }
  // If the variable was absent, saved is empty, and the first rows show that an empty setting
  // counts as none.
  qputenv("QUORVEL_NETWORK_PROBE_HOST", saved);
}

// The embedded back end needs no internet, so its probe host must resolve on a machine without one.
TEST(NetworkProbeHost, TheEmbeddedCloudsHostResolvesThroughTheSystem) {
  const QByteArray saved = qgetenv("QUORVEL_NETWORK_PROBE_HOST");
  qunsetenv("QUORVEL_NETWORK_PROBE_HOST");
  std::optional<QStringList> answer;
  // Host and result are parameters, not captures, because a coroutine frame keeps its parameters
  // while captures stay in the lambda object. The resolver is a temporary that lives to the end of
  // the full expression, and so across the co_await.
  auto lookup = [](QString host, std::optional<QStringList>& out) -> QCoro::Task<void> {
    out = co_await NetworkController::systemResolver()(host);
  };
  auto running = lookup(NetworkController::probeHostFor(true, QString()), answer);
  EXPECT_TRUE(platform_test::spinUntil([&] { return answer.has_value(); }));
  // Restored ahead of the ASSERT lines, since a failed ASSERT leaves the test at once.
  qputenv("QUORVEL_NETWORK_PROBE_HOST", saved);
  ASSERT_TRUE(answer.has_value());
  ASSERT_FALSE(answer->isEmpty());
  EXPECT_FALSE(answer->first().isEmpty());
}

// Where a proxy serves the cloud, the probe connects to that proxy (the names of such a network resolve at
// the proxy only); without one, and for loopback or a probe host set by hand, it looks the name up.
TEST(NetworkProbeThroughAProxy, ConnectsToTheProxyQtChoosesForTheService) {
  const QByteArray saved = qgetenv("QUORVEL_NETWORK_PROBE_HOST");
  struct Case {
    const char* name;
    const char* service;
    bool proxySet;
    const char* setting;
    bool proxyAccepts;
    const char* expectedProbe;  // "proxy" or "lookup"
    NetworkStatusEnum expected;
  };
  const Case cases[] = {
      {"behind a proxy", "https://identity.cloud.test", true, "", true, "proxy", NetworkStatusEnum::online},
      {"behind a proxy that is down", "https://identity.cloud.test", true, "", false, "proxy",
       NetworkStatusEnum::offline},
      {"no proxy", "https://identity.cloud.test", false, "", true, "lookup", NetworkStatusEnum::offline},
      {"a loopback service", "http://127.0.0.1:4711", true, "", true, "lookup", NetworkStatusEnum::offline},
      {"a probe host set", "https://identity.cloud.test", true, "probe.test", true, "lookup",
       NetworkStatusEnum::offline},
  };
  for (const Case& c : cases) {
    qputenv("QUORVEL_NETWORK_PROBE_HOST", c.setting);
    QNetworkProxy::setApplicationProxy(
        c.proxySet ? QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("10.9.8.7"), 3128)
                   : QNetworkProxy(QNetworkProxy::NoProxy));
    quorvel::VirtualScheduler scheduler(0);
    // Name lookups fail on this network.
    FakeResolver resolver{&scheduler, {{0, kNone}, {0, kNone}, {0, kNone}}};
    std::vector<QString> connects;
    NetworkController controller(
        "identity.cloud.test", [&](QString host) { return resolver.resolve(host); }, &scheduler);
    // The variable and the application proxy are already in place here, and the call comes before
    // start(), whose first probe must know whether to connect or to look up.
    controller.setProxyProbe(QUrl(QLatin1String(c.service)),
                             [&](QString host, quint16 port) -> QCoro::Task<bool> {
                               connects.push_back(host + QLatin1Char(':') + QString::number(port));
                               co_return c.proxyAccepts;
                             });
    controller.start();
    scheduler.advanceBy(5000);
    if (QLatin1String(c.expectedProbe) == QLatin1String("proxy")) {
      EXPECT_EQ(controller.probeProxy(), QStringLiteral("10.9.8.7:3128")) << c.name;
      EXPECT_FALSE(connects.empty()) << c.name;
      for (const QString& target : connects) EXPECT_EQ(target, QStringLiteral("10.9.8.7:3128")) << c.name;
      EXPECT_TRUE(resolver.lookupsAt.empty()) << c.name;
    } else {
      EXPECT_TRUE(controller.probeProxy().isEmpty()) << c.name;
      EXPECT_TRUE(connects.empty()) << c.name;
      EXPECT_FALSE(resolver.lookupsAt.empty()) << c.name;
    }
    EXPECT_EQ(controller.status(), c.expected) << c.name;
    scheduler.runUntilIdle();
  }
  QNetworkProxy::setApplicationProxy(QNetworkProxy(QNetworkProxy::NoProxy));
  qputenv("QUORVEL_NETWORK_PROBE_HOST", saved);
}

// The probe's own connection: accepted by a listening port, refused by a closed one.
TEST(NetworkProbeThroughAProxy, TheSystemConnectorTellsAnOpenPortFromAClosedOne) {
  QTcpServer open;
  ASSERT_TRUE(open.listen(QHostAddress::LocalHost, 0));
  // Opened while the first server holds its port, so the system hands out a different one. Closing
  // it leaves a port number on which nothing listens any more.
  QTcpServer closed;
  ASSERT_TRUE(closed.listen(QHostAddress::LocalHost, 0));
  const quint16 closedPort = closed.serverPort();
  closed.close();
  for (const auto& [port, expected] : {std::pair{open.serverPort(), true}, std::pair{closedPort, false}}) {
    // Stays empty until the connector answers, so a probe that hangs is told apart from one that
    // was refused.
    std::optional<bool> accepted;
    auto probe = [](quint16 p, std::optional<bool>& out) -> QCoro::Task<void> {
      out = co_await NetworkController::systemConnector()(QStringLiteral("127.0.0.1"), p);
    };
    auto running = probe(port, accepted);
    EXPECT_TRUE(platform_test::spinUntil([&] { return accepted.has_value(); }));
    EXPECT_EQ(accepted, std::optional<bool>(expected)) << port;
  }
}
