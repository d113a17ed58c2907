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

void waitUntilReturned(TaskManager& tasks) {
  while (tasks.IsRunning(kDevice)) std::this_thread::yield();
}

// The monitor sees an ended task, and before it takes the exclusive lock a new download for the same
// instrument takes that task's place: the pass must leave the new task alone, neither waiting for it
// (every command would wait for the whole download) nor erasing it.
TEST(TaskManagerTest, AMonitorPassRemovesOnlyTheEntryItScanned) {
  zc::DeviceManager devices("QUORVEL", {});
  TaskManager tasks(TaskManager::Monitor::None);
  ASSERT_TRUE(tasks.CreateTask(paramsFor(devices, 0), [](TaskParams& p) { p.status.finished = true; }));
  waitUntilReturned(tasks);
  const auto scanned = tasks.ScanEnded();
  ASSERT_EQ(scanned.size(), 1u);

  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  // Bounded only so that a broken manager that joins it fails instead of hanging.
  ASSERT_TRUE(tasks.CreateTask(paramsFor(devices, 1),
                               [released](TaskParams&) { released.wait_for(std::chrono::seconds(30)); }));
  tasks.RemoveEnded(scanned);
  const bool stillRunning = tasks.IsRunning(kDevice);
  const auto status = tasks.GetTaskStatus(kDevice);
  release.set_value();
  EXPECT_TRUE(stillRunning);
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(status->type, 1);

  // The new task is taken by a pass that sees it ended; a running one is not.
  EXPECT_TRUE(tasks.ScanEnded().empty());
  tasks.CancelTask(kDevice);
  tasks.RemoveEnded(tasks.ScanEnded());  // waits for the canceled body to return
  EXPECT_FALSE(tasks.GetTaskStatus(kDevice).has_value());
  EXPECT_TRUE(tasks.CreateTask(paramsFor(devices, 0), [](TaskParams&) {}));
}

}  // namespace
