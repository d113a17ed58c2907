/*
 * Checks which page the route table settles on for a given sign-in state and given update and
 * maintenance flags, and which application bar the shell then shows. The fixture installs an
 * application service with canned answers, builds the app over a fixed root, then navigates and
 * reads the resulting path. The service is a process-wide instance, so teardown clears it before
 * the next start. A separate test runs the shell on virtual time and checks where its alert and
 * message appear and when they expire.
 */
#include "cloud/services/analyzed_companies_service.h"
#include "cloud/services/evaluators_service.h"
#include "domain/models/app_version_update_model.h"
#include "framework/router_outlet.h"
#include "navigation/controllers/notification_controller.h"
#include "navigation/services/app_service.h"
#include "platform/services/shared_pref_service.h"
#include "screens/app_wrap_page.h"
#include "screens/main_app.h"
#include "screens/main_module.h"

#include "quorvel_async/virtual_scheduler.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

namespace {

// Both reads finish without suspending, so the service gets its answers without an event loop or a
// step of virtual time. Each flag changes one answer only, which lets a test raise one cause of
// the notice page without the other.
AppService::Dependencies flagged(bool update, bool maintenance) {
  AppService::Dependencies deps;
  deps.readAppVersion = [update]() -> QCoro::Task<ResponseWith<VersionControlModel>> {
    VersionControlModel m;
    // Without the flag the model keeps its default version, which the tests treat as no required
    // update.
    if (update) m.latestVersion = {.major = 9};
    co_return ResponseWith<VersionControlModel>{ResponseStatusModel{}, m};
  };
  deps.readCloudStatus = [maintenance]() -> QCoro::Task<ResponseWith<AppCloudStatusModel>> {
    co_return ResponseWith<AppCloudStatusModel>{ResponseStatusModel{},
                                                AppCloudStatusModel{.isUnderMaintenance = maintenance}};
  };
  return deps;
}

// The root's services as the route table sees them: a fixed sign-in state, the application service's
// flags for the status pages, and no bindings.
class FixedRoot : public RootServices {
 public:
  explicit FixedRoot(bool signedIn) : signedIn_(signedIn) {}
  bool isSignedIn() const override { return signedIn_; }
  void bindRoot(framework::Bindings&) override {}
  // The pages of the report wizard and of the account tables require the two list services.
  void bindApp(framework::Bindings& bindings) override {
    // The factories keep this raw pointer and use it when a service is first built, so the root
    // must outlive the app that holds the bindings.
    SharedPrefService* prefs = &prefs_;
    bindings.singleton<AnalyzedCompaniesService>([prefs](const framework::ModuleInstance&) {
      return std::make_shared<AnalyzedCompaniesService>(*prefs);
    });
    bindings.singleton<EvaluatorsService>([prefs](const framework::ModuleInstance&) {
      return std::make_shared<EvaluatorsService>(*prefs, EvaluatorsService::UserRecordSource{});
    });
  }
  std::shared_ptr<AuthServices> authServices() override { return nullptr; }
  std::shared_ptr<AppStatusServices> appStatusServices() override {
    // Each call asks the current application service instance instead of a stored one, so the
    // guards follow whatever start() has installed.
    struct Status : AppStatusServices {
      bool hasRequiredUpdate() const override { return AppService::instance().hasRequiredUpdate(); }
      bool hasCloudMaintenance() const override { return AppService::instance().hasCloudMaintenance(); }
      AppNoticeModel appNotice() const override { return AppService::instance().appNotice(); }
    };
    return std::make_shared<Status>();
  }

 private:
  bool signedIn_;
  // Must stay declared before the preferences: their initialiser takes file paths from this
  // folder, and reverse destruction removes the folder only after the stores are gone.
  QTemporaryDir dir_;
  SharedPrefService prefs_{std::make_unique<SettingsStore>(dir_.filePath(QStringLiteral("settings.json"))),
                           std::make_unique<SecretStore>(QStringLiteral("quorvel-test"),
                                                         dir_.filePath(QStringLiteral("secrets.json")),
                                                         SecretStore::Backend::FileOnly)};
};

class RouteTableTest : public ::testing::Test {
 protected:
  void TearDown() override {
    // The app goes first because its module refers to the root and its pages may still use the
    // service. Calling this twice is expected: one test calls it itself and the framework calls it
    // again.
    app.reset();
    AppService::setInstance(nullptr);
    NavigationController::reset();
  }
  // The service is installed before the app is built, so the first navigation already sees its
  // flags. Call TearDown() before a second start: assigning the new root destroys the old one,
  // which a living app would still refer to.
  void start(bool update, bool maintenance, bool signedIn) {
    auto service = std::make_unique<AppService>(flagged(update, maintenance));
    service->start();
    AppService::setInstance(std::move(service));
    root = std::make_unique<FixedRoot>(signedIn);
    app = std::make_unique<MainApp>(std::make_unique<MainModule>(*root));
    app->start();
  }
  // Returns where the router ended, not what was asked for, so a redirect shows up as a different
  // path. It is read at once, so guards have to settle within navigate().
  QString go(const QString& path) {
    app->router().navigate(path);
    return app->router().currentPath();
  }
  const AppWrapView* shell() {
    for (auto* v : app->findChildren<AppWrapView*>()) {
      // Tests the view's own hidden state, because the fixture never calls show() itself and
      // isVisible() also depends on the window being shown.
      if (!v->isHidden()) return v;
    }
    return nullptr;
  }

  quorvel::VirtualScheduler scheduler;
  quorvel::ScopedSchedulerInstance useScheduler{scheduler};
  // Declared before the app so that the app is destroyed first if teardown has not already done
  // it.
  std::unique_ptr<FixedRoot> root;
  std::unique_ptr<MainApp> app;
};

// The user is signed in, so the notice page cannot be explained by a missing sign-in. The two
// status pages themselves must stay reachable, or the redirect would have no place to land.
TEST_F(RouteTableTest, RequiredUpdateOrMaintenanceHoldsTheUserOnTheNoticePage) {
  for (auto [update, maintenance] : {std::pair{true, false}, std::pair{false, true}}) {
    start(update, maintenance, true);
    for (const char* p : {"/home", "/devices/main", "/devices/kavel/charts", "/auth/login",
                          "/auth/complete-data", "/account/settings"}) {
      EXPECT_EQ(go(p), "/status/notice") << p;
    }
    EXPECT_EQ(go("/status/loading"), "/status/loading");
    EXPECT_EQ(go("/status/notice"), "/status/notice");
    TearDown();
  }
}

TEST_F(RouteTableTest, EveryPathOfTheTableOpensForASignedInUserWithItsShell) {
  start(false, false, true);
  EXPECT_EQ(go("/status/loading"), "/status/loading");
  EXPECT_EQ(shell(), nullptr);  // without the shell
  EXPECT_EQ(go("/status/notice"), "/status/notice");
  ASSERT_TRUE(shell());
  EXPECT_EQ(shell()->type(), CustomAppBarTypeEnum::empty);
  // The sign-in pages open for a signed-in user too: no guard sends them on to the home page.
  for (const char* p : {"/auth/login", "/auth/forgot-password", "/auth/complete-data", "/auth/notice"}) {
    EXPECT_EQ(go(p), p);
    EXPECT_EQ(shell()->type(), CustomAppBarTypeEnum::auth) << p;
  }
  const QStringList signedIn = {"/home",
                                "/devices/main",
                                "/devices/kavel/main",
                                "/devices/kavel/tests",
                                "/devices/kavel/test",
                                "/devices/kavel/charts",
                                "/devices/kavel/settings-system",
                                "/devices/kavel/settings-test",
                                "/devices/kavel/settings-update",
                                "/devices/kavel/settings-warnings",
                                "/devices/kavel/report",
                                "/devices/kavel/reports",
                                "/analysis/main",
                                "/university/main",
                                "/account/settings",
                                "/account/registered-devices",
                                "/account/evaluators",
                                "/account/analyzed-companies",
                                "/account/permissions",
                                "/account/notifications",
                                "/account/support",
                                "/account/authorization",
                                "/account/delete"};
  for (const QString& p : signedIn) {
    EXPECT_EQ(go(p), p);
    ASSERT_TRUE(shell()) << p.toStdString();
    EXPECT_EQ(shell()->type(), CustomAppBarTypeEnum::routes) << p.toStdString();
  }
}

// A protected path falls back to sign-in, while a page of the sign-in group stays open to a
// signed-out user.
TEST_F(RouteTableTest, SignedOutUserIsSentToTheSignInPage) {
  start(false, false, false);
  EXPECT_EQ(go("/home"), "/auth/login");
  EXPECT_EQ(go("/devices/kavel/main"), "/auth/login");
  EXPECT_EQ(go("/auth/forgot-password"), "/auth/forgot-password");
}

}  // namespace

namespace {

TEST(ShellOverlays, AlertAndMessageFromAServiceAppearInTheShellAndExpire) {
  quorvel::VirtualScheduler scheduler;
  quorvel::ScopedSchedulerInstance useScheduler{scheduler};
  AppWrapCubit::instance();
  FixedRoot root(false);
  MainApp app(std::make_unique<MainModule>(root));
  app.resize(1280, 720);
  app.show();
  app.start();
  app.router().navigate("/status/notice");

  NotificationController::alert({.code = AppResponseCodesEnum::deviceNotAvailable});
  NotificationController::snackBar({.code = AppResponseCodesEnum::appNoInternetConnection, .duration = 30});
  scheduler.advanceBy(150);
  // Looks at visibility relative to the app, so a widget inside a hidden parent counts as absent.
  const auto visible = [&](const char* name) {
    for (QWidget* w : app.findChildren<QWidget*>(name)) {
      if (w->isVisibleTo(&app)) return w;
    }
    // The cast gives both returns the same type; a bare nullptr would break the lambda's return
    // type deduction.
    return static_cast<QWidget*>(nullptr);
  };
  QWidget* card = visible("alertCard");
  QWidget* bar = visible("snackBar");
  ASSERT_TRUE(card);
  ASSERT_TRUE(bar);
  // Positions are mapped to the app's coordinates, since a widget's own position is relative to
  // its parent.
  const QRect cardRect(card->mapTo(&app, QPoint()), card->size());
  const QRect barRect(bar->mapTo(&app, QPoint()), bar->size());
  // QRect's right and bottom are the last pixel inside, hence the extra 1: a 20 pixel margin in a
  // width of 1280 gives 1259.
  EXPECT_EQ(cardRect.right(), 1280 - 20 - 1);
  EXPECT_EQ(cardRect.bottom(), 720 - 10 - 1);
  // QRect's centre rounds down. A bar 400 wide spans 440 to 839 and has centre 639; one 401 wide
  // is expected at 440 to 840, with centre 640.
  EXPECT_EQ(barRect.center().x(), 640 - 1 + (barRect.width() % 2));
  EXPECT_EQ(barRect.top(), 56 + 10);
  if (const QString dir = qEnvironmentVariable("QUORVEL_SHOT_DIR"); !dir.isEmpty()) {
    app.grab().save(dir + "/shell_overlays.png");
  }

  // Time is now 8150 ms: the alert has expired, but the message, given a duration of 30, remains.
  // The next step reaches 30150 ms, just past 30 seconds, and the message is gone too.
  scheduler.advanceBy(8000);
  EXPECT_FALSE(visible("alertCard"));
  EXPECT_TRUE(visible("snackBar"));
  scheduler.advanceBy(22000);
  EXPECT_FALSE(visible("snackBar"));
  AppWrapCubit::destroyInstance();
}

}  // namespace
