// The task manager's monitor pass, made step by step by the test (no monitor thread, no clock).

#include <gtest/gtest.h>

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

}  // namespace
