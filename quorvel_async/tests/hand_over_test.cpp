/*
 * Tests work passed between threads: letters to a Mailbox, jobs on a BackgroundWorker, results
 * brought home by HandBack and loops split by fanOut. Letters for the test thread run when its
 * event loop turns, so the tests turn it by hand. Where a job must be caught at a known point, a
 * gate holds it there or reports its start, so the outcome does not hang on timing.
 */
#include "quorvel_async/background_worker.h"
#include "quorvel_async/fan_out.h"
#include "quorvel_async/hand_back.h"
#include "quorvel_async/mailbox.h"

#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>
#include <QCoreApplication>
#include <QElapsedTimer>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <sched.h>

using quorvel::BackgroundWorker;
using quorvel::HandBack;
using quorvel::Mailbox;

namespace {

// Turns this thread's event loop until pred holds or limitMs passes; a plain blocking wait would
// keep the letters from arriving. The last call to pred decides, so a condition met in the final
// round still counts.
template <typename Pred>
bool spinHere(Pred pred, int limitMs = 10000) {
  QElapsedTimer clock;
  clock.start();
  while (!pred() && clock.elapsed() < limitMs) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  return pred();
}

// A job that waits until the test lets it go.
struct HandOverGate {
  std::mutex mutex;
  std::condition_variable opened;
  bool open = false;
  void wait() {
    std::unique_lock lock(mutex);
    // The open flag stays set, so a release that comes before the wait is not lost.
    opened.wait(lock, [&] { return open; });
  }
  void release() {
    {
      std::lock_guard lock(mutex);
      // Set under the mutex, so a waiter cannot check the flag and then miss the notification
      // before it sleeps.
      open = true;
    }
    opened.notify_all();
  }
};

}  // namespace

// A letter that runs an event loop of its own (a dialog's) still sees the letters after it, in their order,
// also those posted while it waits.
TEST(Mailbox, ALetterWaitingInALoopOfItsOwnSeesTheLaterLettersInOrder) {
  Mailbox box;
  std::vector<int> order;
  box.post([&] {
    order.push_back(1);
    // Joined at once, so letter 4 is queued behind 2 and 3 before the inner loop starts.
    std::thread([address = box.address(), &order] { address.post([&order] { order.push_back(4); }); }).join();
    // The drain rang the bell again when it took letter 1, because others were waiting; that wakes
    // this inner loop, which delivers 2, 3 and 4 while letter 1 is still running.
    spinHere([&] { return order.size() == 4; }, 5000);
    order.push_back(5);
  });
  box.post([&] { order.push_back(2); });
  box.post([&] { order.push_back(3); });
  ASSERT_TRUE(spinHere([&] { return order.size() == 5; }));
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3, 4, 5}));
}

TEST(Mailbox, LettersFromOtherThreadsRunHereInOrderAndNoneAfterItCloses) {
  Mailbox box;
  const std::thread::id here = std::this_thread::get_id();
  std::vector<int> order;
  bool elsewhere = false;
  std::thread sender([&, address = box.address()] {
    for (int i = 0; i < 100; ++i) {
      address.post([&, i] {
        // Letters run on the receiving thread, so neither this flag nor order needs a lock.
        elsewhere |= std::this_thread::get_id() != here;
        order.push_back(i);
      });
    }
  });
  sender.join();
  EXPECT_TRUE(order.empty()) << "a letter waits for the loop";
  ASSERT_TRUE(spinHere([&] { return order.size() == 100; }));
  EXPECT_FALSE(elsewhere);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(order[std::size_t(i)], i);

  // The count shows who still holds the letter: 2 while it waits in the box, back to 1 once it has
  // been dropped.
  auto held = std::make_shared<int>(1);
  const Mailbox::Address address = box.address();
  ASSERT_TRUE(address.post([held] {}));
  box.close();
  EXPECT_EQ(held.use_count(), 1) << "a letter that waited goes unrun when the box closes";
  EXPECT_FALSE(address.post([held] {}));
  EXPECT_EQ(held.use_count(), 1);
}

TEST(Mailbox, AnAddressOutlivesItsMailbox) {
  Mailbox::Address address;
  {
    Mailbox box;
    address = box.address();
  }
  bool ran = false;
  // The address shares the mailbox's state, whose bell was cleared on closing, so the post is
  // refused and nothing is queued.
  EXPECT_FALSE(address.post([&] { ran = true; }));
  QCoreApplication::processEvents();
  EXPECT_FALSE(ran);
}

TEST(HandBack, ResumesTheCallerHereWithTheValueOrTheFailure) {
  BackgroundWorker worker;
  HandBack back;
  const std::thread::id here = std::this_thread::get_id();
  std::optional<std::thread::id> madeOn, resumedOn;
  std::optional<int> value;
  std::string failure;
  auto valued = [&]() -> QCoro::Task<void> {
    std::function<int()> job = [&madeOn] {
      madeOn = std::this_thread::get_id();
      return 42;
    };
    // The result is an optional that is empty after an abort, which would show here as -1.
    value = (co_await back.run<int>(worker, std::move(job))).value_or(-1);
    resumedOn = std::this_thread::get_id();
    std::function<int()> failing = []() -> int { throw std::runtime_error("unreadable"); };
    try {
      co_await back.run<int>(worker, std::move(failing));
    } catch (const std::runtime_error& e) {
      failure = e.what();
    }
  };
  auto task = valued();
  // The failure is set last, so waiting for it covers both calls.
  ASSERT_TRUE(spinHere([&] { return !failure.empty(); }));
  EXPECT_EQ(value, 42);
  EXPECT_NE(madeOn, here);
  EXPECT_EQ(resumedOn, here);
  EXPECT_EQ(failure, "unreadable");
  EXPECT_EQ(back.open(), 0);
}

TEST(HandBack, AbortResumesWaitingCallersAtOnceAndALateValueGoesUnseen) {
  HandOverGate gate;
  auto made = std::make_shared<int>(7);
  // Watches the value without keeping it alive.
  std::weak_ptr<int> madeWeak = made;
  std::vector<std::optional<std::shared_ptr<int>>> results;
  {
    BackgroundWorker worker;
    HandBack back;
    auto waiting = [&]() -> QCoro::Task<void> {
      // Moved into the job, so the test itself keeps no reference and the weak pointer can expire.
      std::function<std::shared_ptr<int>()> job = [&gate, made = std::move(made)]() mutable {
        gate.wait();
        return std::move(made);
      };
      results.push_back(co_await back.run<std::shared_ptr<int>>(worker, std::move(job)));
    };
    auto task = waiting();
    EXPECT_EQ(back.open(), 1);
    back.abortAll();
    // The coroutine resumes inside abortAll(), so its result is there without a turn of the event
    // loop.
    ASSERT_EQ(results.size(), 1u);
    EXPECT_FALSE(results[0].has_value());
    EXPECT_EQ(back.open(), 0);
    gate.release();
  }  // the worker joins its job; the hand-back has gone before its letter
  EXPECT_TRUE(madeWeak.expired()) << "what the job made after the abort is freed, not kept";
}

TEST(HandBack, ACancelledJobSeesItsFlag) {
  BackgroundWorker worker;
  HandBack back;
  HandOverGate started;
  // The outer optional tells whether the call has come back, the inner one whether it brought a
  // value.
  std::optional<std::optional<bool>> outcome;
  auto run = [&]() -> QCoro::Task<void> {
    std::function<bool(const std::atomic<bool>&)> job = [&started](const std::atomic<bool>& cancelled) {
      started.release();
      while (!cancelled.load()) std::this_thread::yield();
      return true;
    };
    outcome = co_await back.run<bool>(worker, std::move(job));
  };
  auto task = run();
  // The worker clears the cancel flag just before each job, so a cancel sent before this one
  // starts would be lost.
  started.wait();
  worker.cancelCurrent();
  ASSERT_TRUE(spinHere([&] { return outcome.has_value(); }));
  EXPECT_EQ(*outcome, std::optional<bool>(true));
}

TEST(FanOut, RunsEveryJobOnceAndThrowsTheFirstFailureByIndexAfterAllEnd) {
  // Width 0 takes the usable processors, 1 the calling thread alone, and 3 the caller with two
  // helpers.
  for (const int width : {0, 1, 3}) {
    std::vector<std::atomic<int>> runs(50);
    EXPECT_THROW(quorvel::fanOut(
                     runs.size(),
                     [&](std::size_t i) {
                       runs[i].fetch_add(1);
                       // Index 30 may fail earlier in time, yet the exception of index 7 must come
                       // out.
                       if (i == 7) throw std::out_of_range("seven");
                       if (i == 30) throw std::runtime_error("thirty");
                     },
                     width),
                 std::out_of_range)
        << width;
    // A failure does not stop the remaining indices.
    for (const auto& r : runs) EXPECT_EQ(r.load(), 1) << width;
  }
  quorvel::fanOut(0, [](std::size_t) { FAIL(); });
}

TEST(FanOut, UsesTheProcessorsThisThreadMayRunOn) {
  cpu_set_t all;
  ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
  EXPECT_EQ(quorvel::usableProcessors(), CPU_COUNT(&all));
  // Held to one processor, as under taskset, a fan-out runs on the calling thread alone.
  cpu_set_t one;
  CPU_ZERO(&one);
  // Takes the first processor this thread may use, as processor 0 may not be among them.
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
    if (CPU_ISSET(cpu, &all)) {
      CPU_SET(cpu, &one);
      break;
    }
  ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
  const int held = quorvel::usableProcessors();
  std::vector<std::thread::id> ranOn(20);
  quorvel::fanOut(ranOn.size(), [&](std::size_t i) { ranOn[i] = std::this_thread::get_id(); });
  // Restored before the results are checked, so a failed check cannot leave later tests held to
  // one processor.
  ASSERT_EQ(sched_setaffinity(0, sizeof all, &all), 0);
  EXPECT_EQ(held, 1);
  for (const auto& id : ranOn) EXPECT_EQ(id, std::this_thread::get_id());
}

TEST(BackgroundWorker, RunsJobsInOrderInItsThreadAndDropsThoseWaitingWhenItGoes) {
  std::vector<int> order;
  std::thread::id ranOn;
  HandOverGate gate;
  {
    BackgroundWorker worker("ordered");
    worker.post([&](const std::atomic<bool>&) { order.push_back(1); });
    worker.post([&](const std::atomic<bool>&) {
      order.push_back(2);
      ranOn = std::this_thread::get_id();
    });
    // Queued behind the two jobs above and waited for, so order and ranOn can be read here without
    // a lock.
    worker.runBlocking([&] { order.push_back(3); });
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
    EXPECT_NE(ranOn, std::this_thread::get_id());
    worker.post([&](const std::atomic<bool>& cancelled) {
      gate.release();
      while (!cancelled.load()) std::this_thread::yield();
      order.push_back(4);
    });
    // The destructor sets stopping_ before the cancel flag, so once job 4 leaves its loop, job 5
    // is sure to be skipped.
    worker.post([&](const std::atomic<bool>&) { order.push_back(5); });
    gate.wait();  // the fourth job runs: the worker goes under it
  }
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3, 4}))
      << "the job running when the worker goes sees its cancel; the one waiting never starts";
}
