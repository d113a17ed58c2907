#include "kavel3/task_manager.h"

#include <filesystem>
#include <vector>

#include "callback_notifier.h"
#include "kavel3/method_tables.h"
#include "library_state.h"
#include "utils/clock.h"

TaskManager& TaskManager::Instance() { return quorvel_usb::LibraryState::Tasks(); }
TaskManager* TaskManager::Existing() { return quorvel_usb::LibraryState::ExistingTasks(); }

TaskManager::TaskManager(Monitor monitor) {
  if (monitor == Monitor::Started) monitor_ = std::thread([this] { MonitorLoop(); });
}

TaskManager::~TaskManager() {
  {
    std::lock_guard l(stopMutex_);
    running_ = false;
  }
  stopCv_.notify_all();
  if (monitor_.joinable()) monitor_.join();
  StopAll();
}

bool TaskManager::CreateTask(TaskParams params, TaskBody body) {
  std::unique_lock lock(lock_);
  const std::string id = params.command.deviceId;
  if (auto it = tasks_.find(id); it != tasks_.end()) {
    // An ended task gives way at once; the monitor would only forget it later.
    if (!it->second->ended) return false;
    retireLocked(id);
  }
  auto& entry = tasks_[id];
  entry = std::make_unique<Entry>(std::move(params), std::move(body));
  entry->serial = ++nextSerial_;
  Entry* e = entry.get();
  try {
    threads_.emplace(id, std::thread([e] { runTask(*e); }));
  } catch (const std::exception&) {
    tasks_.erase(id);
    return false;
  }
  return true;
}

void TaskManager::runTask(Entry& entry) {
  // The body's exchange with the instrument has ended when it returns.
  TaskEnd end = entry.body(entry.params);
  // However it ended (a failed body, a canceled one), a cancel from now on finds the task ended.
  entry.params.status.settled = LiveTaskStatus::Settled::ending;
  if (end.succeeded) {
    entry.params.status.finished = true;
  } else {
    entry.params.status.canceled = true;
  }
  entry.endedAt = utils::NowMs();
  entry.ended = true;
  // The entry may be gone from here on.
  if (end.callback) end.callback(CallbackNotifier::Instance());
}

TaskManager::CancelOutcome TaskManager::CancelTask(const std::string& id) {
  std::shared_lock lock(lock_);
  auto it = tasks_.find(id);
  if (it == tasks_.end()) return CancelOutcome::noTask;
  // An ended task's status is final.
  return it->second->params.status.RequestCancel() ? CancelOutcome::canceled : CancelOutcome::alreadyEnded;
}

std::optional<TaskStatus> TaskManager::GetTaskStatus(const std::string& id) {
  std::shared_lock lock(lock_);
  auto it = tasks_.find(id);
  if (it == tasks_.end()) return std::nullopt;
  return it->second->params.status.Snapshot();
}

bool TaskManager::IsRunning(const std::string& id) {
  std::shared_lock lock(lock_);
  auto it = tasks_.find(id);
  return it != tasks_.end() && !it->second->ended;
}

void TaskManager::RemoveTask(const std::string& id) {
  {
    std::unique_lock lock(lock_);
    auto it = tasks_.find(id);
    if (it == tasks_.end()) return;
    if (!it->second->ended) {
      // Its body is still at work: wait for it under the lock, as a removal always did.
      if (auto t = threads_.find(id); t != threads_.end()) {
        if (t->second.joinable()) t->second.join();
        threads_.erase(t);
      }
      tasks_.erase(it);
      return;
    }
    retireLocked(id);
  }
  joinRetired();
}

void TaskManager::retireLocked(const std::string& id) {
  if (auto t = threads_.find(id); t != threads_.end()) {
    retired_.push_back(std::move(t->second));
    threads_.erase(t);
  }
  tasks_.erase(id);
}

void TaskManager::joinRetired() {
  // A second joiner (the plugin's teardown while a monitor pass joins) waits for the first one's joins.
  std::lock_guard joiner(joinMutex_);
  std::vector<std::thread> joining;
  {
    std::unique_lock lock(lock_);
    joining.swap(retired_);
  }
  // Outside the lock: a worker may still be handing its callback over.
  for (auto& t : joining) {
    if (t.joinable()) t.join();
  }
}

std::vector<TaskManager::EndedTask> TaskManager::ScanEnded(uint64_t keptMs) {
  std::vector<EndedTask> ended;
  const uint64_t now = utils::NowMs();
  std::shared_lock lock(lock_);
  for (const auto& [id, entry] : tasks_) {
    if (!entry->ended) continue;
    const uint64_t at = entry->endedAt;
    if (now >= at && now - at >= keptMs) ended.push_back({id, entry->serial});
  }
  return ended;
}

void TaskManager::RemoveEnded(const std::vector<EndedTask>& ended) {
  for (const auto& task : ended) {
    std::unique_lock lock(lock_);
    // Between the scan and this lock a new task may have taken the device's place (an ended task
    // gives way at once); that one stays.
    const auto it = tasks_.find(task.id);
    if (it == tasks_.end() || it->second->serial != task.serial) continue;
    retireLocked(task.id);
  }
  joinRetired();
}

void TaskManager::StopAll() {
  {
    std::unique_lock lock(lock_);
    for (auto& [id, entry] : tasks_) entry->params.status.RequestCancel();
    for (auto& [id, thread] : threads_) {
      if (thread.joinable()) thread.join();
    }
    threads_.clear();
    tasks_.clear();
  }
  joinRetired();
}

size_t TaskManager::UnjoinedRetiredWorkers() {
  std::shared_lock lock(lock_);
  return retired_.size();
}

bool TaskManager::waitForNextPass(uint64_t deadline) {
  std::unique_lock l(stopMutex_);
  // On a virtual clock nothing tells us when it moves; look again every few milliseconds.
  while (running_ && utils::NowMs() < deadline) {
    const uint64_t now = utils::NowMs();
    const auto slice =
        utils::ClockIsVirtual() ? std::chrono::milliseconds(2) : std::chrono::milliseconds(deadline - now);
    stopCv_.wait_for(l, slice);
  }
  return running_;
}

void TaskManager::MonitorLoop() {
  while (running_) {
    RemoveEnded(ScanEnded());
    // A task leaves between one and about one and a quarter seconds after it ended.
    if (!waitForNextPass(utils::NowMs() + kKeepEndedMs / 4)) break;
  }
}

namespace kavel3 {

namespace {

bool isDirectory(const std::string& path) {
  std::error_code ec;
  return std::filesystem::is_directory(path, ec);
}

bool isRegularFile(const std::string& path) {
  std::error_code ec;
  return std::filesystem::is_regular_file(path, ec);
}

}  // namespace

Result HandleAsyncCommand(zc::DeviceManager& devices, utils::Command command) {
  const std::string& method = command.method;
  TaskManager& tasks = TaskManager::Instance();
  if (method == "Kavel3DownloadTest") {
    if (!isDirectory(command.Text("path"))) return Error{kPathNotDirectory};
    if (!tasks.CreateTask(TaskParams(devices, std::move(command), 0, 4), DownloadTest)) {
      return Error{kDownloadTaskRefused};
    }
    return std::monostate{};
  }
  if (method == "Kavel3UpdateFW") {
    if (!isRegularFile(command.Text("binaryPath"))) return Error{kBinaryNotFile};
    if (!isRegularFile(command.Text("touchBinaryPath"))) return Error{kTouchBinaryNotFile};
    if (!tasks.CreateTask(TaskParams(devices, std::move(command), 1, 2), UpdateFirmware)) {
      return Error{kUpdateTaskRefused};
    }
    return std::monostate{};
  }
  if (method == "Kavel3GetTaskStatus") {
    if (auto status = tasks.GetTaskStatus(command.deviceId)) return *status;
    return Error{kNoTask};
  }
  if (method == "Kavel3CancelDownload") {
    if (tasks.CancelTask(command.deviceId) == TaskManager::CancelOutcome::alreadyEnded) {
      return Error{kTaskEnded};
    }
    return std::monostate{};
  }
  return std::monostate{};
}

}  // namespace kavel3
