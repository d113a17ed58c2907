/*
 * Checks AsyncLock on a single thread, where coroutines suspend on the lock and are resumed by an
 * unlock or by the virtual clock, so order and times come out exact. The cases cover queueing,
 * handing over, exceptions and moved guards.
 */
#include "quorvel_async/async_lock.h"

#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

#include <string>
#include <vector>

#include "quorvel_async/virtual_scheduler.h"

using quorvel::AsyncLock;
using quorvel::VirtualScheduler;

namespace {

QCoro::Task<> worker(AsyncLock& lock, VirtualScheduler& scheduler, std::string name,
                     std::vector<std::string>& log, int& inside) {
  auto guard = co_await lock.lock();
  // Would reach 2 if two workers ever held the lock together.
  ++inside;
  log.push_back(name + " in@" + std::to_string(scheduler.nowMs()) + " inside=" + std::to_string(inside));
  co_await scheduler.sleep(100);
  --inside;
  log.push_back(name + " out@" + std::to_string(scheduler.nowMs()));
}

}  // namespace

TEST(AsyncLock, ThreeWaitersRunInArrivalOrderOneAtATime) {
  VirtualScheduler scheduler(0);
  AsyncLock lock;
  std::vector<std::string> log;
  int inside = 0;
  auto a = worker(lock, scheduler, "a", log, inside);
  auto b = worker(lock, scheduler, "b", log, inside);
  auto c = worker(lock, scheduler, "c", log, inside);
  // Tasks start at once: a holds the lock and sleeps, while b and c queue behind it.
  EXPECT_EQ(lock.waiterCount(), 2u);
  scheduler.runUntilIdle();
  EXPECT_EQ(log, (std::vector<std::string>{"a in@0 inside=1", "a out@100", "b in@100 inside=1", "b out@200",
                                           "c in@200 inside=1", "c out@300"}));
  EXPECT_FALSE(lock.isLocked());
}

TEST(AsyncLock, TryLockFailsWhileHeldOrWhileOthersWait) {
  AsyncLock lock;
  auto held = lock.tryLock();
  ASSERT_TRUE(held);
  EXPECT_FALSE(lock.tryLock());
  bool gotIt = false;
  auto waiterBody = [&]() -> QCoro::Task<> {
    auto guard = co_await lock.lock();
    gotIt = true;
  };
  auto waiter = waiterBody();
  EXPECT_FALSE(gotIt);
  // The waiter resumes inside this call, runs to its end and gives up its own guard, so the lock
  // is free again on return.
  held->unlock();
  EXPECT_TRUE(gotIt) << "the lock passes straight to the waiter";
  EXPECT_FALSE(lock.isLocked());
  EXPECT_TRUE(lock.tryLock());
}

TEST(AsyncLock, GuardReleasesWhenACoroutineThrows) {
  AsyncLock lock;
  auto failingBody = [&]() -> QCoro::Task<> {
    auto guard = co_await lock.lock();
    // The exception stays in the task, which is not awaited here; unwinding the body destroys the
    // guard.
    throw std::runtime_error("boom");
  };
  auto failing = failingBody();
  EXPECT_FALSE(lock.isLocked());
}

TEST(AsyncLock, MovedGuardKeepsTheLockUntilItGoes) {
  AsyncLock lock;
  auto first = lock.tryLock();
  AsyncLock::Guard moved = std::move(*first);
  // Destroys the emptied guard, which must not release a lock it no longer holds.
  first.reset();
  EXPECT_TRUE(lock.isLocked());
  moved = AsyncLock::Guard();
  EXPECT_FALSE(lock.isLocked());
}
