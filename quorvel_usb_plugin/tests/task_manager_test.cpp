// The task manager's monitor pass, made step by step by the test (no monitor thread, no clock).

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "kavel3/task_manager.h"
#include "zc/device_manager.h"

namespace {

constexpr const char* kDevice = "dev-1";

TaskParams paramsFor(zc::DeviceManager& devices, uint8_t type) {
  utils::Command command;
  command.deviceId = kDevice;
  return TaskParams(devices, std::move(command), type, 1);
}

void waitUntilEnded(TaskManager& tasks) {
  while (tasks.IsRunning(kDevice)) std::this_thread::yield();
}

// The monitor sees an ended task, and before it takes the exclusive lock a new download for the same
// instrument takes that task's place: the pass must leave the new task alone, neither waiting for it
// (every command would wait for the whole download) nor erasing it.
TEST(TaskManagerTest, AMonitorPassRemovesOnlyTheEntryItScanned) {
  zc::DeviceManager devices("QUORVEL", {});
  TaskManager tasks(TaskManager::Monitor::None);
  ASSERT_TRUE(tasks.CreateTask(paramsFor(devices, 0), [](TaskParams&) { return TaskEnd{true, {}}; }));
  waitUntilEnded(tasks);
  const auto scanned = tasks.ScanEnded(0);
  ASSERT_EQ(scanned.size(), 1u);

  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  // Bounded only so that a broken manager that joins it fails instead of hanging.
  ASSERT_TRUE(tasks.CreateTask(paramsFor(devices, 1), [released](TaskParams&) {
    released.wait_for(std::chrono::seconds(30));
    return TaskEnd{};
  }));
  tasks.RemoveEnded(scanned);
  const bool stillRunning = tasks.IsRunning(kDevice);
  const auto status = tasks.GetTaskStatus(kDevice);
  const bool scannedWhileRunning = !tasks.ScanEnded(0).empty();
  release.set_value();
  EXPECT_TRUE(stillRunning);
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(status->type, 1);

  // The new task is taken by a pass that sees it ended; a running one is not.
  EXPECT_FALSE(scannedWhileRunning);
  waitUntilEnded(tasks);
  // Its status stays readable until it is old enough for the monitor.
  EXPECT_TRUE(tasks.ScanEnded(60000).empty());
  ASSERT_TRUE(tasks.GetTaskStatus(kDevice).has_value());
  EXPECT_TRUE(tasks.GetTaskStatus(kDevice)->canceled);
  tasks.RemoveEnded(tasks.ScanEnded(0));
  EXPECT_FALSE(tasks.GetTaskStatus(kDevice).has_value());
  EXPECT_TRUE(tasks.CreateTask(paramsFor(devices, 0), [](TaskParams&) { return TaskEnd{}; }));
}

// The plugin goes while a monitor pass joins a retired worker that is still in its end callback: the
// teardown returns only once that worker has ended too.
TEST(TaskManagerTest, StopAllWaitsForAWorkerAMonitorPassIsJoining) {
  zc::DeviceManager devices("QUORVEL", {});
  TaskManager tasks(TaskManager::Monitor::None);
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<bool> inCallback{false};
  std::atomic<bool> callbackReturned{false};
  ASSERT_TRUE(tasks.CreateTask(paramsFor(devices, 0), [&](TaskParams&) {
    return TaskEnd{true, [&](CallbackNotifier&) {
                     inCallback = true;
                     released.wait_for(std::chrono::seconds(30));
                     callbackReturned = true;
                   }};
  }));
  while (!inCallback) std::this_thread::yield();
  // The monitor's pass: the ended task is forgotten and its worker taken for joining.
  std::thread monitor([&] { tasks.RemoveEnded(tasks.ScanEnded(0)); });
  while (tasks.GetTaskStatus(kDevice).has_value() || tasks.UnjoinedRetiredWorkers() > 0)
    std::this_thread::yield();

  std::atomic<bool> stopped{false};
  bool callbackEndedFirst = false;
  std::thread teardown([&] {
    tasks.StopAll();
    callbackEndedFirst = callbackReturned;
    stopped = true;
  });
  // A teardown that does not wait returns at once; give it the chance before the worker goes on.
  for (int i = 0; i < 200 && !stopped; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  release.set_value();
  teardown.join();
  monitor.join();
  EXPECT_TRUE(callbackEndedFirst) << "StopAll returned while a worker was still in its end callback";
}

// A cancel of a task whose body has decided its end is refused and leaves its status as it is.
TEST(TaskManagerTest, ACancelOfAnEndedTaskSaysSoAndChangesNothing) {
  zc::DeviceManager devices("QUORVEL", {});
  TaskManager tasks(TaskManager::Monitor::None);
  EXPECT_EQ(tasks.CancelTask(kDevice), TaskManager::CancelOutcome::noTask);
  ASSERT_TRUE(tasks.CreateTask(paramsFor(devices, 0), [](TaskParams& p) {
    return TaskEnd{p.status.Settle(), {}};
  }));
  waitUntilEnded(tasks);
  EXPECT_EQ(tasks.CancelTask(kDevice), TaskManager::CancelOutcome::alreadyEnded);
  const auto status = tasks.GetTaskStatus(kDevice);
  ASSERT_TRUE(status.has_value());
  EXPECT_TRUE(status->finished);
  EXPECT_FALSE(status->canceled);

  // A task stopped by a cancel has ended as well once its body has returned.
  tasks.RemoveEnded(tasks.ScanEnded(0));
  ASSERT_TRUE(tasks.CreateTask(paramsFor(devices, 0), [](TaskParams& p) {
    while (!p.status.canceled) std::this_thread::yield();
    return TaskEnd{p.status.Settle(), {}};
  }));
  EXPECT_EQ(tasks.CancelTask(kDevice), TaskManager::CancelOutcome::canceled);
  waitUntilEnded(tasks);
  EXPECT_EQ(tasks.CancelTask(kDevice), TaskManager::CancelOutcome::alreadyEnded);
  ASSERT_TRUE(tasks.GetTaskStatus(kDevice).has_value());
  EXPECT_TRUE(tasks.GetTaskStatus(kDevice)->canceled);
  EXPECT_FALSE(tasks.GetTaskStatus(kDevice)->finished);
  tasks.StopAll();
}

}  // namespace
