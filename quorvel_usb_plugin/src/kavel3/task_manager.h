#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <thread>
#include <vector>

#include "kavel3/result.h"
#include "utils/command.h"

namespace zc {
class DeviceManager;
}

// The live status of one task: written by its body and by cancel requests, read by status
// queries and the monitor while the body runs.
struct LiveTaskStatus {
  LiveTaskStatus() = default;
  LiveTaskStatus(LiveTaskStatus&& o) noexcept
      : percentage(o.percentage.load()),
        canceled(o.canceled.load()),
        finished(o.finished.load()),
        type(o.type.load()),
        step(o.step.load()),
        max_steps(o.max_steps.load()),
        fileFailure(o.fileFailure.load()),
        settled(o.settled.load()) {}
  std::atomic<float> percentage{0.0f};
  std::atomic<bool> canceled{false};
  std::atomic<bool> finished{false};
  std::atomic<uint8_t> type{0};
  std::atomic<uint8_t> step{1};
  std::atomic<uint8_t> max_steps{1};
  // Set before the error callback when the files could not be written.
  std::atomic<kavel3::FileFailure> fileFailure{kavel3::FileFailure::none};

  // Who decided how the task ends: a cancel request and the body's end race for it, and the first one
  // wins. A body that succeeds settles first; a cancel after that is refused and changes nothing.
  enum class Settled : uint8_t { open, cancelRequested, ending };
  std::atomic<Settled> settled{Settled::open};

  // A cancel request: true when it was in time (canceled is set), false when the end was decided.
  bool RequestCancel() {
    Settled expected = Settled::open;
    if (!settled.compare_exchange_strong(expected, Settled::cancelRequested) &&
        expected != Settled::cancelRequested) {
      return false;
    }
    canceled = true;
    return true;
  }
  // The body's end: true when no cancel came first. From then on the task ends as its body says.
  bool Settle() {
    Settled expected = Settled::open;
    return settled.compare_exchange_strong(expected, Settled::ending) || expected == Settled::ending;
  }

  void NextStep() {
    step.fetch_add(1);
    percentage.store(0.0f);
  }
  TaskStatus Snapshot() const {
    return TaskStatus{percentage.load(), canceled.load(), finished.load(),
                      type.load(),       step.load(),     max_steps.load()};
  }
};

struct TaskParams {
  TaskParams(zc::DeviceManager& d, utils::Command c, uint8_t type, uint8_t maxSteps)
      : devices(d), command(std::move(c)) {
    status.type = type;
    status.max_steps = maxSteps;
  }
  zc::DeviceManager& devices;
  utils::Command command;
  LiveTaskStatus status;
};

class CallbackNotifier;

// How a body ended and the callback that tells the program. The manager makes the task count as
// ended (its final flag set, the instrument let go, commands and a new task of the device taken)
// before it sends the callback, so a program that answers the callback at once is not refused.
struct TaskEnd {
  bool succeeded = false;
  std::function<void(CallbackNotifier&)> callback;
};

using TaskBody = std::function<TaskEnd(TaskParams&)>;

// At most one task per device id, each on a worker thread of its own; a monitor thread removes
// tasks that ended at least a second ago. The lock is exclusive to create or remove a task and
// shared otherwise; a body never takes it.
class TaskManager {
 public:
  static TaskManager& Instance();
  // The manager if one was made, for teardown paths that must not create it.
  static TaskManager* Existing();

  // Without the monitor thread, a test makes the monitor's passes itself (ScanEnded, RemoveEnded).
  enum class Monitor { Started, None };
  explicit TaskManager(Monitor monitor = Monitor::Started);
  ~TaskManager();
  TaskManager(const TaskManager&) = delete;
  TaskManager& operator=(const TaskManager&) = delete;

  // How long an ended task's final status stays readable (unless a new task takes its place).
  static constexpr uint64_t kKeepEndedMs = 1000;

  bool CreateTask(TaskParams params, TaskBody body);
  // What a cancel request found: no task, a task it stopped (or one already stopping), or a task whose
  // end was already decided, which keeps its outcome.
  enum class CancelOutcome { noTask, canceled, alreadyEnded };
  CancelOutcome CancelTask(const std::string& id);
  std::optional<TaskStatus> GetTaskStatus(const std::string& id);
  // True while the device's task has not ended.
  bool IsRunning(const std::string& id);
  void RemoveTask(const std::string& id);
  // The monitor's pass in its two halves: the tasks that ended at least `keptMs` ago, seen under
  // the shared lock, then the removal under the exclusive lock of each of those very entries. An
  // entry made for the same device in between is another task and stays.
  struct EndedTask {
    std::string id;
    uint64_t serial;
  };
  std::vector<EndedTask> ScanEnded(uint64_t keptMs = kKeepEndedMs);
  void RemoveEnded(const std::vector<EndedTask>& ended);
  // Cancels every task, waits for every worker (also one a monitor pass is joining) and forgets the
  // tasks (the plugin is going).
  void StopAll();
  // Workers of forgotten tasks that no join has taken yet (tests).
  size_t UnjoinedRetiredWorkers();

 private:
  struct Entry {
    Entry(TaskParams p, TaskBody b) : params(std::move(p)), body(std::move(b)) {}
    TaskParams params;
    TaskBody body;
    // Set, with its final flag, before the end callback; the worker touches the entry no more
    // after that, so the entry may go while the worker still sends the callback.
    std::atomic<bool> ended{false};
    std::atomic<uint64_t> endedAt{0};
    // Tells this entry from a later one of the same device (an address may be reused).
    uint64_t serial = 0;
  };
  static void runTask(Entry& entry);
  // Under the exclusive lock: forgets an ended task; its worker is joined later, outside the lock.
  void retireLocked(const std::string& id);
  void joinRetired();

  void MonitorLoop();
  bool waitForNextPass(uint64_t deadline);

  std::shared_mutex lock_;
  std::map<std::string, std::unique_ptr<Entry>> tasks_;
  std::map<std::string, std::thread> threads_;
  // Workers of forgotten tasks, which may still be sending their end callback.
  std::vector<std::thread> retired_;
  // Held while retired workers are joined, so that every joiner returns only once they have ended.
  std::mutex joinMutex_;
  uint64_t nextSerial_ = 0;
  std::atomic<bool> running_{true};
  std::mutex stopMutex_;
  std::condition_variable stopCv_;
  std::thread monitor_;
};

namespace kavel3 {
TaskEnd DownloadTest(TaskParams& params);
TaskEnd UpdateFirmware(TaskParams& params);
}  // namespace kavel3
