/*
 * Drives a Router through a small tree of modules and checks guards, module lifetimes, reuse of
 * shells, dialogs and path joining. The root module splits paths between a status part and an app
 * part, and the app nests the devices module, which nests the kavel module. Pages and services
 * report through globals: g_log records what is made and disposed, g_pageBuilds counts built pages
 * and g_blocked steers the guard. The fixture resets these before it creates a new router for each
 * test.
 */
#include "framework/router.h"
#include "framework/module.h"
#include "framework/router_outlet.h"

#include <QDialog>
#include <QLabel>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace framework;

namespace {

QStringList g_log;
bool g_blocked = false;
int g_pageBuilds = 0;

struct Service {
  // The body logs the member, because the parameter has already been moved from.
  explicit Service(QString n) : name(std::move(n)) { g_log << "make " + name; }
  QString name;
};
struct ServiceA : Service {
  ServiceA() : Service("A") {}
};
struct ServiceB : Service {
  // Keeps the ServiceA it was given, so a test can check that it is the instance the router hands
  // out.
  explicit ServiceB(std::shared_ptr<ServiceA> a) : Service("B"), a(std::move(a)) {}
  std::shared_ptr<ServiceA> a;
};
struct ServiceD : Service {
  ServiceD() : Service("D") {}
};

// Builds a leaf page and counts it. Shells are not counted, so g_pageBuilds tells about pages
// alone.
QWidget* page(const QString& name) {
  ++g_pageBuilds;
  auto* w = new QLabel(name);
  w->setObjectName(name);
  return w;
}

// A shell carries a RouterOutlet of its own, the place where the pages of its child routes appear.
QWidget* shell(const QString& name) {
  auto* w = new QWidget;
  w->setObjectName(name);
  auto* l = new QVBoxLayout(w);
  l->addWidget(new RouterOutlet(w));
  return w;
}

auto blockGuard() {
  // The predicate reads g_blocked at every check instead of capturing its value, so a test can
  // switch the guard on a running router.
  return std::make_shared<PredicateGuard>("/status/notice", [](const QString&) { return !g_blocked; });
}

struct KavelTestModule : Module {
  std::vector<Route> routes() const override {
    return {Route::view("/", [](const RouteContext&) { return shell("kavelWrap"); })
                .transition(Transition::none)
                .children({Route::view("/main",
                                       [](const RouteContext& c) {
                                         // An inner module sees the bindings of the modules around it.
                                         g_log << "kavel sees " + c.get<ServiceD>()->name;
                                         return page("kavelMain");
                                       }),
                           Route::view("/tests", [](const RouteContext&) { return page("kavelTests"); })})};
  }
};

struct DeviceTestModule : Module {
  void binds(Bindings& b) override {
    b.singleton<ServiceD>([](const ModuleInstance&) { return std::make_shared<ServiceD>(); },
                          [](ServiceD&) { g_log << "dispose D"; });
  }
  std::vector<Route> routes() const override {
    return {Route::view("/main", [](const RouteContext&) { return page("devicesMain"); }),
            Route::module("/kavel", [] { return std::make_unique<KavelTestModule>(); })};
  }
};

struct AppTestModule : Module {
  void binds(Bindings& b) override {
    b.singleton<ServiceA>([](const ModuleInstance&) { return std::make_shared<ServiceA>(); },
                          [](ServiceA&) { g_log << "dispose A"; });
    // The factory asks the module for ServiceA, so B depends on A. Disposal in reverse order lets
    // B go while A is still there.
    b.singleton<ServiceB>(
        [](const ModuleInstance& m) { return std::make_shared<ServiceB>(m.get<ServiceA>()); },
        [](ServiceB&) { g_log << "dispose B"; });
  }
  std::vector<Route> routes() const override {
    // The guard sits on the shell route and thereby covers /home and the whole /devices branch
    // below it.
    return {Route::view("/", [](const RouteContext&) { return shell("appShell"); })
                .transition(Transition::none)
                .guards({blockGuard()})
                .children({Route::view("/home", [](const RouteContext&) { return page("home"); }),
                           Route::module("/devices", [] { return std::make_unique<DeviceTestModule>(); })})};
  }
};

// These routes carry no guard, so the notice stays reachable while the app is blocked.
struct StatusTestModule : Module {
  std::vector<Route> routes() const override {
    return {Route::view("/loading", [](const RouteContext&) { return page("loading"); }),
            Route::view("/", [](const RouteContext&) {
              return shell("statusShell");
            }).children({Route::view("/notice", [](const RouteContext&) { return page("notice"); })})};
  }
};

struct RootTestModule : Module {
  std::vector<Route> routes() const override {
    return {Route::module("/status", [] { return std::make_unique<StatusTestModule>(); }),
            Route::module("/", [] { return std::make_unique<AppTestModule>(); })};
  }
};

class RouterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_log.clear();
    g_blocked = false;
    g_pageBuilds = 0;
    outlet = new RouterOutlet(&window);
    router = std::make_unique<Router>(std::make_unique<RootTestModule>(), outlet);
  }
  QWidget* find(const QString& name) { return window.findChild<QWidget*>(name); }
  // Pages left behind are hidden until their deferred deletion.
  QWidget* shown(const QString& name) {
    for (QWidget* w : window.findChildren<QWidget*>(name)) {
      // No test shows the window, so isVisible() would be false for every page. isHidden() depends
      // on the page's own state.
      if (!w->isHidden()) return w;
    }
    return nullptr;
  }

  // Members are destroyed in reverse order, so the router goes before the window that holds its
  // outlet.
  QWidget window;
  RouterOutlet* outlet = nullptr;
  std::unique_ptr<Router> router;
};

TEST_F(RouterTest, GuardSendsBlockedPathsToNoticeWhileStatusPathsStayReachable) {
  g_blocked = true;
  for (const char* p : {"/home", "/devices/main", "/devices/kavel/tests"}) {
    // A redirect still counts as a successful navigation. Only currentPath() shows where it ended.
    EXPECT_TRUE(router->navigate(p));
    EXPECT_EQ(router->currentPath(), "/status/notice") << p;
    EXPECT_TRUE(shown("notice"));
  }
  EXPECT_TRUE(router->navigate("/status/loading"));
  EXPECT_EQ(router->currentPath(), "/status/loading");
  EXPECT_TRUE(shown("loading"));
  // The app module never started while blocked.
  EXPECT_FALSE(g_log.contains("make A"));

  g_blocked = false;
  EXPECT_TRUE(router->navigate("/home"));
  EXPECT_EQ(router->currentPath(), "/home");
  EXPECT_TRUE(shown("home"));
}

TEST_F(RouterTest, BindingsAreMadeInOrderDisposedInReverseAndMadeAnewOnReentry) {
  router->navigate("/home");
  EXPECT_EQ(g_log, QStringList({"make A", "make B"}));
  // Holding this pointer keeps the old object alive, so the new ServiceA cannot reuse its address
  // and the last comparison is reliable.
  auto first = router->get<ServiceA>();
  EXPECT_EQ(router->get<ServiceB>()->a, first);

  router->navigate("/devices/main");
  router->navigate("/home");
  router->navigate("/status/notice");
  // Going back to /home ends only the devices module and with it D. Leaving for /status ends the
  // app module too, B before A.
  EXPECT_EQ(g_log, QStringList({"make A", "make B", "make D", "dispose D", "dispose B", "dispose A"}));
  EXPECT_EQ(router->runningModules().size(), 2u);  // root and status

  g_log.clear();
  router->navigate("/home");
  EXPECT_EQ(g_log, QStringList({"make A", "make B"}));
  EXPECT_NE(router->get<ServiceA>(), first);
}

TEST_F(RouterTest, ShellStaysBetweenSiblingPagesWhileThePageIsBuiltAnew) {
  router->navigate("/home");
  QWidget* appShell = find("appShell");
  // Without this assertion two failed lookups would compare equal as null and the test would pass.
  ASSERT_TRUE(appShell);
  router->navigate("/devices/main");
  EXPECT_EQ(find("appShell"), appShell);
  EXPECT_TRUE(shown("devicesMain"));
  router->navigate("/devices/kavel/main");
  EXPECT_EQ(find("appShell"), appShell);
  EXPECT_TRUE(shown("kavelWrap"));
  EXPECT_TRUE(shown("kavelMain"));
  EXPECT_TRUE(g_log.contains("kavel sees D"));

  const int builds = g_pageBuilds;
  // Navigating to the current path again builds its page once more.
  router->navigate("/devices/kavel/main");
  EXPECT_EQ(g_pageBuilds, builds + 1);
}

TEST_F(RouterTest, UnknownPathChangesNothing) {
  router->navigate("/home");
  EXPECT_FALSE(router->navigate("/nowhere/at-all"));
  EXPECT_FALSE(router->navigate(""));
  EXPECT_EQ(router->currentPath(), "/home");
  // resolves answers for a path without going there.
  EXPECT_FALSE(router->resolves("/devices/kavel/unknown"));
  EXPECT_TRUE(router->resolves("/devices/kavel/tests"));
}

TEST_F(RouterTest, PopClosesTheTopDialogOnly) {
  EXPECT_FALSE(router->canPop());
  router->pop();  // nothing to pop
  auto* d = new QDialog(&window);
  router->showDialog(d);
  EXPECT_TRUE(router->canPop());
  router->pop();
  // The dialog is read after pop(), so closing it must not delete it at once.
  EXPECT_FALSE(d->isVisible());
  EXPECT_FALSE(router->canPop());
}

TEST(RouterPaths, JoinGivesTheFullPathsOfNestedRoutes) {
  EXPECT_EQ(Router::joinPath("", "/"), "/");
  EXPECT_EQ(Router::joinPath("/", "/home"), "/home");
  // The root page of a nested module keeps the trailing slash, and the next line shows that
  // joining onto it does not double the slash.
  EXPECT_EQ(Router::joinPath("/devices/kavel", "/"), "/devices/kavel/");
  EXPECT_EQ(Router::joinPath("/devices/kavel/", "/main"), "/devices/kavel/main");
  EXPECT_EQ(Router::joinPath("/status", "/loading"), "/status/loading");
}

}  // namespace
