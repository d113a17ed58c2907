/*
 * Races tasks against a time limit on the virtual clock, so results and finishing times can be
 * compared exactly. Helper coroutines sleep and then return or throw, and an outer coroutine
 * records what withTimeout gives back.
 */
#include "quorvel_async/timeout.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "quorvel_async/virtual_scheduler.h"

using quorvel::VirtualScheduler;
using quorvel::withTimeout;

namespace {

QCoro::Task<int> answerAfter(VirtualScheduler& scheduler, std::int64_t ms, int value) {
  co_await scheduler.sleep(ms);
  co_return value;
}

QCoro::Task<int> failAfter(VirtualScheduler& scheduler, std::int64_t ms) {
  co_await scheduler.sleep(ms);
  throw std::runtime_error("failed");
}

QCoro::Task<> shortSleep(VirtualScheduler& scheduler) { co_await scheduler.sleep(5); }

}  // namespace

TEST(WithTimeout, GivesTheValueWhenInTimeAndNothingWhenLate) {
  struct Case {
    std::int64_t workMs;
    std::int64_t limitMs;
    std::optional<int> expected;
    std::int64_t doneAt;
  };
  const Case cases[] = {
      {0, 15000, 7, 0},
      {14999, 15000, 7, 14999},
      {15000, 15000, 7, 15000},  // a tie goes to the work: its timer was armed first
      {20000, 15000, std::nullopt, 15000},
  };
  for (const auto& c : cases) {
    // A new clock for each case, so doneAt counts from 0.
    VirtualScheduler scheduler(0);
    // The outer optional is set once the wait has ended; the inner one is empty when the limit
    // came first.
    std::optional<std::optional<int>> result;
    std::int64_t doneAt = -1;
    auto taskBody = [&]() -> QCoro::Task<> {
      result = co_await withTimeout(answerAfter(scheduler, c.workMs, 7), c.limitMs, scheduler);
      // Read inside the coroutine, because the clock may run on afterwards: work of 20000 leaves a
      // timer beyond the limit of 15000.
      doneAt = scheduler.nowMs();
    };
    auto task = taskBody();
    scheduler.runUntilIdle();
    ASSERT_TRUE(result) << c.workMs;
    EXPECT_EQ(*result, c.expected) << c.workMs;
    EXPECT_EQ(doneAt, c.doneAt) << c.workMs;
  }
}

TEST(WithTimeout, RethrowsTheTasksExceptionAndHandlesVoidTasks) {
  VirtualScheduler scheduler(0);
  bool caught = false;
  std::optional<bool> voidResult;
  auto taskBody = [&]() -> QCoro::Task<> {
    try {
      co_await withTimeout(failAfter(scheduler, 10), 100, scheduler);
    } catch (const std::runtime_error&) {
      caught = true;
    }
    // A void task has no value to give, so true stands for finishing in time, here 5 against a
    // limit of 100.
    voidResult = co_await withTimeout(shortSleep(scheduler), 100, scheduler);
  };
  auto task = taskBody();
  scheduler.runUntilIdle();
  EXPECT_TRUE(caught);
  EXPECT_EQ(voidResult, std::optional<bool>(true));
}
