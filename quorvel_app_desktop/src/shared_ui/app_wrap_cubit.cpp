/*
 * Turns alert and message requests into short pulses of state: a delayed emit sets the response
 * and a later one clears it. The single instance registers itself as the notification sink when
 * first made, and task lists arrive through the subscription that init starts.
 */
#include "shared_ui/app_wrap_cubit.h"

namespace {
AppWrapCubit* g_instance = nullptr;
bool g_initialised = false;
}  // namespace

AppWrapCubit::AppWrapCubit() : framework::Cubit<AppWrapState>(AppWrapState{}) {}

AppWrapCubit::~AppWrapCubit() {
  for (auto& t : _timers) t.cancel();
  // Another sink may have been set since, so only this object's own registration is removed.
  if (NotificationController::sink() == this) NotificationController::setSink(nullptr);
}

AppWrapCubit& AppWrapCubit::instance() {
  if (!g_instance) {
    g_instance = new AppWrapCubit();
    NotificationController::setSink(g_instance);
  }
  return *g_instance;
}

void AppWrapCubit::destroyInstance() {
  delete g_instance;
  g_instance = nullptr;
  g_initialised = false;
}

void AppWrapCubit::init(const TaskSubscribe& subscribe) {
  if (g_initialised) return;
  g_initialised = true;
  AppWrapCubit& self = instance();
  if (subscribe) {
    self._taskSubscription =
        subscribe([&self](std::shared_ptr<const UsbTaskList> tasks) { self.onTasks(std::move(tasks)); });
  }
}

void AppWrapCubit::dispose() {
  if (g_instance) g_instance->_taskSubscription.cancel();
}

void AppWrapCubit::onTasks(std::shared_ptr<const UsbTaskList> tasks) {
  emitState(state().copyWith({.tasks = std::move(tasks)}));
}

void AppWrapCubit::schedule(std::int64_t delayMs, std::function<void()> fn) {
  // Finished handles are dropped here so the list stays short; pending ones must be kept because
  // their callbacks capture this and the destructor cancels them.
  std::erase_if(_timers, [](const quorvel::TimerHandle& t) { return !t.isActive(); });
  _timers.push_back(quorvel::Scheduler::instance().singleShot(delayMs, std::move(fn)));
}

void AppWrapCubit::alert(const ResponseStatusModel& response, const AppAlertModel& data) {
  auto record = std::make_shared<const ResponseStatusModel>(response);
  schedule(80, [this, record, data] {
    emitState(state().copyWith({.alertData = data, .alertResponse = record}));
  });
  _reset(true, false);
}

void AppWrapCubit::snackBar(const ResponseStatusModel& response, const AppAlertModel& data) {
  auto record = std::make_shared<const ResponseStatusModel>(response);
  schedule(100, [this, record, data] {
    emitState(state().copyWith({.alertData = data, .snackBarResponse = record}));
  });
  _reset(false, true);
}

void AppWrapCubit::_reset(bool resetAlert, bool resetSnackBar) {
  const auto r = static_cast<std::int64_t>(std::uniform_int_distribution<int>(0, 499)(_random));
  // The clearing waits 200 to 699 ms, so it is due after the pulse it ends, which is set at 80 or
  // 100 ms.
  schedule(200 + r, [this, resetAlert, resetSnackBar] {
    // copyWith clears a response it isn't given, so the one to keep is passed back in.
    if (resetSnackBar) emitState(state().copyWith({.alertResponse = state().alertResponse}));
    if (resetAlert) emitState(state().copyWith({.snackBarResponse = state().snackBarResponse}));
  });
}
