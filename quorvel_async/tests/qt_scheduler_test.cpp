/*
 * Runs QtScheduler on the real event loop and clock, so the tests turn the loop until a condition
 * holds and do not expect exact times. They cover order, cancelling, sleeping and the end of the
 * scheduler.
 */
#include "quorvel_async/qt_scheduler.h"

#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>
#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>

#include <vector>

using quorvel::QtScheduler;

namespace {

template <typename Pred>
bool spinUntil(Pred pred, int limitMs = 5000) {
  QElapsedTimer clock;
  clock.start();
  while (!pred() && clock.elapsed() < limitMs) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  return pred();
}

}  // namespace

TEST(QtScheduler, RunsCallbacksOnTheEventLoopInOrderAndHonoursCancel) {
  QtScheduler scheduler;
  std::vector<int> order;
  scheduler.singleShot(20, [&] { order.push_back(3); });
  scheduler.singleShot(0, [&] { order.push_back(1); });
  scheduler.singleShot(0, [&] { order.push_back(2); });
  // Due before the 20 ms timer, so a cancel that failed would put 99 in the list before the wait
  // ends.
  auto cancelled = scheduler.singleShot(5, [&] { order.push_back(99); });
  cancelled.cancel();
  EXPECT_TRUE(order.empty()) << "zero delay still waits for the loop";
  ASSERT_TRUE(spinUntil([&] { return order.size() == 3; }));
  QCoreApplication::processEvents();
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

TEST(QtScheduler, PeriodicAndSleepWorkOnRealTime) {
  QtScheduler scheduler;
  int ticks = 0;
  quorvel::TimerHandle handle;
  handle = scheduler.periodic(5, [&] {
    // The callback reaches its own handle by reference, and cancels the timer while that timer is
    // firing.
    if (++ticks == 3) handle.cancel();
  });
  bool woke = false;
  auto taskBody = [&]() -> QCoro::Task<> {
    co_await scheduler.sleep(10);
    woke = true;
  };
  auto task = taskBody();
  ASSERT_TRUE(spinUntil([&] { return ticks == 3 && woke; }));
  EXPECT_FALSE(handle.isActive());
  EXPECT_NEAR(static_cast<double>(scheduler.nowMs()),
              static_cast<double>(QDateTime::currentMSecsSinceEpoch()), 1000.0);
}

TEST(QtScheduler, TimersGoWithTheScheduler) {
  int fired = 0;
  {
    QtScheduler scheduler;
    scheduler.singleShot(1, [&] { ++fired; });
    // One delay uses a QTimer and the other a posted event; both must go with the owner.
    scheduler.singleShot(0, [&] { ++fired; });
  }
  // The condition never holds, so the loop turns for the full 30 ms, past both delays.
  spinUntil([] { return false; }, 30);
  EXPECT_EQ(fired, 0);
}
