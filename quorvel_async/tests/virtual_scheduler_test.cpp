/*
 * Pins down how time passes under a scheduler whose clock moves when a test moves it. The tests
 * start a virtual clock at a chosen millisecond, queue sleeps or timers, then call advanceBy or
 * runUntilIdle and compare what ran with the nowMs read inside the callbacks. Callbacks and
 * coroutines write to locals they hold by reference, so the scheduler and the logs must outlive
 * them.
 */
#include "quorvel_async/virtual_scheduler.h"

#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

#include <string>
#include <vector>

using quorvel::Scheduler;
using quorvel::VirtualScheduler;

namespace {

// A QCoro task starts at the call, so the sleep is already queued when sleeper returns. The frame
// keeps references to the scheduler and wokeAt, not copies.
QCoro::Task<> sleeper(Scheduler& scheduler, std::int64_t ms, std::vector<std::int64_t>& wokeAt) {
  co_await scheduler.sleep(ms);
  wokeAt.push_back(scheduler.nowMs());
}

}  // namespace

TEST(VirtualScheduler, CoroutineSleepingFiveSecondsResumesAtExactlyFiveSeconds) {
  VirtualScheduler scheduler(1000);
  std::vector<std::int64_t> wokeAt;
  auto task = sleeper(scheduler, 5000, wokeAt);
  // 1000 + 4999 = 5999, one millisecond before the sleep is due at 6000.
  scheduler.advanceBy(4999);
  EXPECT_TRUE(wokeAt.empty());
  EXPECT_FALSE(task.isReady());
  scheduler.advanceBy(1);
  ASSERT_EQ(wokeAt.size(), 1u);
  EXPECT_EQ(wokeAt[0], 6000);
  EXPECT_TRUE(task.isReady());
}

TEST(VirtualScheduler, TimersRunInDueOrderThenCreationOrderAtTheirOwnTime) {
  VirtualScheduler scheduler(0);
  std::vector<std::string> log;
  auto note = [&](std::string name) {
    // The name is copied into the callback, since note's parameter is gone when the timer runs.
    return [&, name] { log.push_back(name + "@" + std::to_string(scheduler.nowMs())); };
  };
  // Queued out of due order, so running by creation order would give c, a, b and fail.
  scheduler.singleShot(30, note("c"));
  scheduler.singleShot(10, note("a"));
  scheduler.singleShot(10, note("b"));
  scheduler.singleShot(0, [&] {
    log.push_back("zero@" + std::to_string(scheduler.nowMs()));
    scheduler.singleShot(0, note("nested"));  // posted for now: still this advance
  });
  EXPECT_TRUE(log.empty()) << "nothing runs inline";
  scheduler.advanceBy(100);
  EXPECT_EQ(log, (std::vector<std::string>{"zero@0", "nested@0", "a@10", "b@10", "c@30"}));
  EXPECT_EQ(scheduler.nowMs(), 100);
}

TEST(VirtualScheduler, PeriodicTimerRepeatsUntilCancelledEvenFromItsOwnCallback) {
  VirtualScheduler scheduler(0);
  std::vector<std::int64_t> ticks;
  // Declared before the timer is made, so that the callback can capture it by reference and cancel
  // its own timer.
  quorvel::TimerHandle handle;
  handle = scheduler.periodic(2500, [&] {
    ticks.push_back(scheduler.nowMs());
    if (ticks.size() == 3) handle.cancel();
  });
  EXPECT_TRUE(handle.isActive());
  scheduler.advanceBy(60000);
  EXPECT_EQ(ticks, (std::vector<std::int64_t>{2500, 5000, 7500}));
  EXPECT_FALSE(handle.isActive());
  EXPECT_EQ(scheduler.pendingCount(), 0u);
}

TEST(VirtualScheduler, CancelledAndScopedTimersNeverFire) {
  VirtualScheduler scheduler(0);
  int fired = 0;
  auto handle = scheduler.singleShot(10, [&] { ++fired; });
  handle.cancel();
  {
    quorvel::ScopedTimer scoped = scheduler.singleShot(10, [&] { ++fired; });
  }
  EXPECT_EQ(scheduler.pendingCount(), 0u);
  scheduler.advanceBy(20);
  EXPECT_EQ(fired, 0);
}

TEST(VirtualScheduler, RunUntilIdleAdvancesToTheLastTimerAndStopsAtItsLimit) {
  VirtualScheduler scheduler(0);
  std::vector<std::int64_t> wokeAt;
  auto first = sleeper(scheduler, 60000, wokeAt);
  auto second = sleeper(scheduler, 15000, wokeAt);
  EXPECT_TRUE(scheduler.runUntilIdle());
  EXPECT_EQ(wokeAt, (std::vector<std::int64_t>{15000, 60000}));
  EXPECT_EQ(scheduler.nowMs(), 60000);

  auto periodic = scheduler.periodic(1000, [] {});
  // A periodic timer leaves the queue never idle, so the limit ends the run: 60000 + 5000 = 65000,
  // and the result is false.
  EXPECT_FALSE(scheduler.runUntilIdle(5000));
  EXPECT_EQ(scheduler.nowMs(), 65000);
}

TEST(VirtualScheduler, DroppedTaskObjectStillWakesItsCoroutine) {
  VirtualScheduler scheduler(0);
  std::vector<std::int64_t> wokeAt;
  sleeper(scheduler, 100, wokeAt);  // fire and forget: the frame lives on
  scheduler.advanceBy(100);
  EXPECT_EQ(wokeAt, (std::vector<std::int64_t>{100}));
}

TEST(VirtualScheduler, ScopedInstanceReplacesAndRestoresTheProcessWideScheduler) {
  Scheduler& before = Scheduler::instance();
  {
    VirtualScheduler scheduler(42);
    quorvel::ScopedSchedulerInstance scope(scheduler);
    EXPECT_EQ(&Scheduler::instance(), &scheduler);
    EXPECT_EQ(Scheduler::instance().nowMs(), 42);
  }
  EXPECT_EQ(&Scheduler::instance(), &before);
}
