/*
 * Checks the static NavigationController through a fake router: which calls reach the router, what
 * enters the history, and what the route stream publishes. Each test starts from a reset
 * controller with a listener that collects the published routes. Those are read through drained(),
 * which first lets the scheduler deliver what is pending and then empties the list, so consecutive
 * checks do not overlap.
 */
#include "navigation/controllers/navigation_controller.h"

#include "quorvel_async/virtual_scheduler.h"

#include <gtest/gtest.h>

namespace {

class FakeRouter : public RouterPort {
 public:
  QString currentPath() const override { return path; }
  void navigate(const QString& p, const QVariant& a) override {
    path = p;
    args = a;
    ++navigations;
  }
  // Open dialogs are modelled as a bare count; pop() has no lower bound, so popping with none open
  // would show as -1.
  bool canPop() const override { return dialogs > 0; }
  void pop() override { --dialogs; }

  QString path;
  QVariant args;
  // Tells a suppressed navigation from a repeated one to the same path, which the path alone could
  // not show.
  int navigations = 0;
  int dialogs = 0;
};

class NavigationControllerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    NavigationController::reset();
    NavigationController::setRouter(&router);
    sub = NavigationController::routeStream().listen([this](const QString& p) { events << p; });
  }
  void TearDown() override { NavigationController::setRouter(nullptr); }
  QStringList drained() {
    scheduler.runPending();
    QStringList out = events;
    events.clear();
    return out;
  }

  quorvel::VirtualScheduler scheduler;
  quorvel::ScopedSchedulerInstance useScheduler{scheduler};
  FakeRouter router;
  QStringList events;
  // Declared last so that it is destroyed first, ahead of the list its listener writes to.
  quorvel::Subscription sub;
};

TEST_F(NavigationControllerTest, HistoryTableOfBackForwardAndNewVisits) {
  NavigationController::to("/a");
  NavigationController::to("/b");
  NavigationController::to("/c");
  EXPECT_EQ(drained(), QStringList({"/a", "/b", "/c"}));

  NavigationController::previous();
  NavigationController::previous();
  EXPECT_EQ(router.path, "/a");
  EXPECT_EQ(NavigationController::historyIndex(), 0);
  NavigationController::previous();  // already at the first entry
  EXPECT_EQ(router.path, "/a");
  NavigationController::next();
  EXPECT_EQ(router.path, "/b");
  // Four steps but three events: the step back at the first entry publishes nothing.
  EXPECT_EQ(drained(), QStringList({"/b", "/a", "/b"}));

  // A new visit after going back is appended at the end, nothing is cut off.
  NavigationController::to("/d");
  EXPECT_EQ(NavigationController::history(), QStringList({"/a", "/b", "/c", "/d"}));
  // The index was 1, at /b, before this visit; it jumps to the new last entry, 3, passing over /c.
  EXPECT_EQ(NavigationController::historyIndex(), 3);
  NavigationController::next();  // at the last entry
  EXPECT_EQ(router.path, "/d");
}

TEST_F(NavigationControllerTest, SamePathDoesNothingAndArgumentsAddNoEntry) {
  NavigationController::to("/a");
  // Discards the event of the first visit, so the emptiness check below speaks for the repeated
  // one alone.
  drained();
  const int navigations = router.navigations;
  NavigationController::to("/a");
  EXPECT_EQ(router.navigations, navigations);
  EXPECT_TRUE(drained().isEmpty());

  NavigationController::to("/b");
  NavigationController::to("/test", QVariant(42));
  EXPECT_EQ(router.path, "/test");
  EXPECT_EQ(router.args.toInt(), 42);
  // A visit with arguments reaches the router and the stream, but history and index stay at /b.
  EXPECT_EQ(NavigationController::history(), QStringList({"/a", "/b"}));
  EXPECT_EQ(NavigationController::historyIndex(), 1);
  EXPECT_EQ(drained(), QStringList({"/b", "/test"}));
}

TEST_F(NavigationControllerTest, HistoryKeepsTheLastNineteenAndClearStartsAnew) {
  // Visits /p0 to /p19, one more than the history holds, so /p0 drops out and the last index is
  // 18.
  for (int i = 0; i < 20; ++i) NavigationController::to(QStringLiteral("/p%1").arg(i));
  ASSERT_EQ(NavigationController::historySize(), 19);
  EXPECT_EQ(NavigationController::history().first(), "/p1");
  EXPECT_EQ(NavigationController::historyIndex(), 18);

  NavigationController::clear();
  EXPECT_EQ(NavigationController::historySize(), 0);
  // With an empty history both steps leave the router where it was, on /p19.
  NavigationController::previous();
  NavigationController::next();
  EXPECT_EQ(router.path, "/p19");
  NavigationController::to("/home");
  EXPECT_EQ(NavigationController::history(), QStringList({"/home"}));
  EXPECT_EQ(NavigationController::historyIndex(), 0);
}

TEST_F(NavigationControllerTest, SubModuleAndEqualRoutes) {
  struct Case {
    const char* current;
    const char* route;
    bool subModule;
  };
  // The answer is true where the first path segment agrees: /devices/kavel/main and /devices/main
  // share "devices", while /account/settings and /home share nothing.
  const Case cases[] = {
      {"/devices/kavel/main", "/devices/main", true},
      {"/devices/kavel/main", "/home", false},
      {"/home", "/home", true},
      {"/analysis/main", "/analysis/main", true},
      {"/account/settings", "/home", false},
      {"/account/settings", "/devices/main", false},
  };
  for (const auto& c : cases) {
    router.path = c.current;
    EXPECT_EQ(NavigationController::routeIsSubModule(c.route), c.subModule) << c.current << " " << c.route;
  }
  router.path = "/home";
  EXPECT_TRUE(NavigationController::routeIsEqual("/home"));
  // Equality is by exact text, so a trailing slash makes another route.
  EXPECT_FALSE(NavigationController::routeIsEqual("/home/"));
}

TEST_F(NavigationControllerTest, PopOnlyWhenTheRouterCanPop) {
  NavigationController::pop();
  EXPECT_EQ(router.dialogs, 0);
  router.dialogs = 1;
  NavigationController::pop();
  EXPECT_EQ(router.dialogs, 0);
}

}  // namespace
