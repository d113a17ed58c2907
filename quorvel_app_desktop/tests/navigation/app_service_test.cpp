/*
 * Drives AppService against an in-memory router, notification sink and network broadcast, and
 * checks the flags, notice, page changes and messages that follow. The fixture registers the fakes
 * with the static controllers; make() then builds the dependencies and starts the service.
 * Start-up results are already visible when make() returns, while delayed announcements need the
 * virtual scheduler to be advanced. Network events are pushed by hand through the broadcast, and
 * the page the router reports at that moment decides the reaction.
 */
#include "navigation/services/app_service.h"

#include "domain/models/app_version_update_model.h"
#include "i18n/locale_settings.h"
#include "navigation/controllers/navigation_controller.h"
#include "navigation/controllers/notification_controller.h"
#include "quorvel_async/virtual_scheduler.h"

#include <gtest/gtest.h>

namespace {

struct Router : RouterPort {
  QString currentPath() const override { return path; }
  // Moves the reported path as well as logging the visit, so code that asks for the current page
  // afterwards sees the new one.
  void navigate(const QString& p, const QVariant&) override {
    path = p;
    visited << p;
  }
  bool canPop() const override { return false; }
  void pop() override {}
  QString path = "/status/loading";
  QStringList visited;
};

// Keeps both kinds of notification in one list, so their order relative to each other can be
// checked by index.
struct Sink : NotificationSink {
  struct Call {
    QString kind;
    ResponseStatusModel response;
    AppAlertModel data;
  };
  void alert(const ResponseStatusModel& r, const AppAlertModel& d) override {
    calls.push_back({"alert", r, d});
  }
  void snackBar(const ResponseStatusModel& r, const AppAlertModel& d) override {
    calls.push_back({"message", r, d});
  }
  std::vector<Call> calls;
};

// The latest version and the listed entries are independent, so a caller can announce a latest
// version that has no entry of its own.
VersionControlModel versions(VersionModel latest, std::vector<VersionModel> entries) {
  VersionControlModel m;
  m.latestVersion = latest;
  for (const auto& v : entries) {
    m.versions.push_back(
        std::make_shared<AppVersionUpdateModel>("https://dl/setup.exe", v, QStringList{"Fixes"}));
  }
  return m;
}

class AppServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    NavigationController::reset();
    NavigationController::setRouter(&router);
    NotificationController::setSink(&sink);
  }
  // The controllers are static and hold pointers to members of this fixture, which would dangle
  // after the test if they were not taken back.
  void TearDown() override {
    NavigationController::setRouter(nullptr);
    NotificationController::setSink(nullptr);
  }
  // An empty optional leaves that reader unset, so a test can start the service with just one of
  // the two sources. The readers finish without suspending, which is why tests can check the
  // outcome of start() straight away.
  std::unique_ptr<AppService> make(std::optional<VersionControlModel> version,
                                   std::optional<AppCloudStatusModel> cloud, bool windows = true) {
    AppService::Dependencies deps;
    if (version) {
      deps.readAppVersion = [v = *version]() -> QCoro::Task<ResponseWith<VersionControlModel>> {
        co_return ResponseWith<VersionControlModel>{ResponseStatusModel{}, v};
      };
    }
    if (cloud) {
      deps.readCloudStatus = [c = *cloud]() -> QCoro::Task<ResponseWith<AppCloudStatusModel>> {
        co_return ResponseWith<AppCloudStatusModel>{ResponseStatusModel{}, c};
      };
    }
    deps.subscribeNetwork = [this](std::function<void(NetworkStatusEnum)> l) {
      return network.listen(std::move(l));
    };
    deps.handleRedirect = [this](bool force) { redirects.push_back(force); };
    deps.websiteUri = "https://maker.example";
    deps.isWindows = windows;
    auto s = std::make_unique<AppService>(std::move(deps));
    s->start();
    return s;
  }

  quorvel::VirtualScheduler scheduler;
  // Refers to the scheduler above it, so it has to be declared after it and is destroyed before
  // it.
  quorvel::ScopedSchedulerInstance useScheduler{scheduler};
  Router router;
  Sink sink;
  quorvel::Broadcast<NetworkStatusEnum> network;
  std::vector<bool> redirects;
};

TEST_F(AppServiceTest, DefaultAndOwnVersionsSetNoFlagAndShowNothing) {
  for (const auto& record : {VersionControlModel{}, versions({.major = 1, .minor = 4, .patch = 3},
                                                             {{.major = 1, .minor = 4, .patch = 3}})}) {
    auto service = make(record, AppCloudStatusModel{});
    // 5000 lies well past the 1500 at which a required update is announced again, so a late
    // message would show up here.
    scheduler.advanceBy(5000);
    EXPECT_FALSE(service->hasRequiredUpdate());
    EXPECT_FALSE(service->hasCloudMaintenance());
    EXPECT_TRUE(sink.calls.empty());
    EXPECT_TRUE(router.visited.isEmpty());
  }
  // The parts are compared from major down: 1.4.4 beats 1.4.3 by its patch, while 1.3.9 loses by
  // its minor although its patch 9 is the larger one.
  EXPECT_TRUE(AppService::isNewer({.major = 1, .minor = 4, .patch = 4}, AppService::appVersion()));
  EXPECT_FALSE(AppService::isNewer({.major = 1, .minor = 3, .patch = 9}, AppService::appVersion()));
  EXPECT_EQ(AppService::appVersionText(), "1.4.3");
}

TEST_F(AppServiceTest, RequiredUpdateSetsTheNoticeSendsToTheNoticePageAndAnnouncesTwice) {
  auto service = make(versions({.major = 1, .minor = 5, .patch = 0}, {{.major = 1, .minor = 5, .patch = 0}}),
                      std::nullopt);
  EXPECT_TRUE(service->hasRequiredUpdate());
  EXPECT_EQ(router.visited, QStringList({"/status/notice"}));
  EXPECT_EQ(service->appNotice().type, AppNoticeTypeEnum::softwareUpdate);
  EXPECT_EQ(service->appNotice().title, "Version 1.5.0 available");
  // The notice carries the link of the matching entry, whereas the later message points to the
  // website from the dependencies.
  EXPECT_EQ(service->appNotice().uri, "https://dl/setup.exe");
  EXPECT_EQ(service->appNotice().descriptions, QStringList({"Fixes"}));
  ASSERT_EQ(sink.calls.size(), 1u);
  EXPECT_TRUE(sink.calls[0].response.hasCode(AppResponseCodesEnum::appUpdateAvailable));

  // Pins the delay of the second announcement exactly: still one call at 1499, two at 1500.
  scheduler.advanceBy(1499);
  EXPECT_EQ(sink.calls.size(), 1u);
  scheduler.advanceBy(1);
  ASSERT_EQ(sink.calls.size(), 2u);
  EXPECT_EQ(sink.calls[1].response.status, ResponseStatusEnum::info);
  EXPECT_EQ(sink.calls[1].response.message,
            "Atualização disponível para o desktop. Clique aqui para atualizar");
  EXPECT_EQ(sink.calls[1].data,
            (AppAlertModel{.uri = "https://maker.example", .duration = 15, .canClose = true}));
}

// Latest is 2.0.0 but the list holds just 1.9.0. The flag and the visit to the notice page do not
// depend on finding the entry; only the notice content does, so it stays at its default and a
// failure alert comes first.
TEST_F(AppServiceTest, RequiredUpdateWithoutMatchingEntryAlertsAndKeepsThePreviousNotice) {
  auto service = make(versions({.major = 2, .minor = 0, .patch = 0}, {{.major = 1, .minor = 9, .patch = 0}}),
                      std::nullopt, false);
  EXPECT_TRUE(service->hasRequiredUpdate());
  EXPECT_EQ(service->appNotice(), AppNoticeModel{});
  ASSERT_FALSE(sink.calls.empty());
  EXPECT_EQ(sink.calls[0].kind, "alert");
  EXPECT_EQ(sink.calls[0].response.message, "Falha ao encontrar atualização.");
  EXPECT_EQ(router.visited, QStringList({"/status/notice"}));
}

TEST_F(AppServiceTest, MaintenanceSetsItsFlagNoticeAndMessage) {
  auto service = make(std::nullopt, AppCloudStatusModel{.isUnderMaintenance = true});
  EXPECT_TRUE(service->hasCloudMaintenance());
  EXPECT_EQ(service->appNotice().title, "Maintenance");
  ASSERT_EQ(sink.calls.size(), 1u);
  EXPECT_TRUE(sink.calls[0].response.hasCode(AppResponseCodesEnum::appSystemUnderMaintenance));
  EXPECT_EQ(router.visited, QStringList({"/status/notice"}));
}

TEST_F(AppServiceTest, NetworkLossAndReturnByPage) {
  auto service = make(std::nullopt, AppCloudStatusModel{.isUnderMaintenance = true});
  // Drops the announcement and page visit caused by the maintenance start, so the checks below
  // count network reactions alone.
  sink.calls.clear();
  router.visited.clear();

  router.path = "/auth/login";
  const int history = NavigationController::historySize();
  // The notice is written in the interface language.
  const AppLocale before = LocaleSettings::instance().currentLocale();
  LocaleSettings::instance().setLocale(AppLocale::br);
  network.add(NetworkStatusEnum::offline);
  // Put back before the checks, yet the title below is still Portuguese: the text is fixed when
  // the event arrives, not when it is read.
  LocaleSettings::instance().setLocale(before);
  EXPECT_EQ(router.visited, QStringList({"/status/notice"}));
  EXPECT_EQ(NavigationController::historySize(), history);  // not through the controller
  EXPECT_TRUE(sink.calls.empty());
  EXPECT_EQ(service->appNotice().title, "Desconectado");

  // The fake router now stands on the notice page, because the loss moved it there.
  network.add(NetworkStatusEnum::online);
  ASSERT_EQ(sink.calls.size(), 1u);
  EXPECT_TRUE(sink.calls[0].response.hasCode(AppResponseCodesEnum::appConnectionRestored));
  // Exactly one forced redirect also shows that neither the start nor the loss asked for one.
  EXPECT_EQ(redirects, std::vector<bool>({true}));
  // The maintenance notice is still in force.
  EXPECT_EQ(service->appNotice().title, "Maintenance");

  sink.calls.clear();
  // On this page a loss leaves the user in place and sends a message lasting 30 instead of opening
  // the notice page.
  router.path = "/home";
  router.visited.clear();
  network.add(NetworkStatusEnum::offline);
  EXPECT_TRUE(router.visited.isEmpty());
  ASSERT_EQ(sink.calls.size(), 1u);
  EXPECT_EQ(sink.calls[0].data.duration, 30);
  EXPECT_TRUE(sink.calls[0].response.hasCode(AppResponseCodesEnum::appNoInternetConnection));
  // A slow connection after the loss is no return: it adds no message.
  network.add(NetworkStatusEnum::slow);
  EXPECT_EQ(sink.calls.size(), 1u);
}

}  // namespace
