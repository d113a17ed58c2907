#pragma once

class TaskManager;
class CallbackNotifier;

namespace quorvel_usb {

// The library-wide objects made on first use and torn down when the library unloads: the task
// manager first (its workers still send callbacks), then the notifier with its channel.
struct LibraryState {
  static TaskManager& Tasks();
  static TaskManager* ExistingTasks();
  static CallbackNotifier& Notifier();
};

}  // namespace quorvel_usb
