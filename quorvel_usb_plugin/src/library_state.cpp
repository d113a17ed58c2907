/*
 * Makes the task manager and the notifier on first use, each once even when threads race for it,
 * and keeps them until unload. ExistingTasks reads an atomic pointer instead of passing the once
 * flag, so asking never creates a manager.
 */
#include "library_state.h"

#include <atomic>
#include <memory>
#include <mutex>

#include "callback_notifier.h"
#include "kavel3/task_manager.h"

namespace quorvel_usb {

namespace {

// Destroyed in reverse order of definition at unload: the task manager before the notifier.
struct NotifierHolder {
  std::once_flag once;
  std::unique_ptr<CallbackNotifier> notifier;
} gNotifier;

struct TaskManagerHolder {
  std::once_flag once;
  std::unique_ptr<TaskManager> tasks;
  std::atomic<TaskManager*> existing{nullptr};
  ~TaskManagerHolder() {
    // Cleared first, so ExistingTasks gives null while the manager is being destroyed.
    existing = nullptr;
    tasks.reset();
  }
} gTasks;

}  // namespace

TaskManager& LibraryState::Tasks() {
  std::call_once(gTasks.once, [] {
    gTasks.tasks = std::make_unique<TaskManager>();
    gTasks.existing = gTasks.tasks.get();
  });
  return *gTasks.tasks;
}

TaskManager* LibraryState::ExistingTasks() { return gTasks.existing.load(); }

CallbackNotifier& LibraryState::Notifier() {
  std::call_once(gNotifier.once, [] { gNotifier.notifier = std::make_unique<CallbackNotifier>(); });
  return *gNotifier.notifier;
}

}  // namespace quorvel_usb
