#pragma once

#include "framework/cubit.h"
#include "navigation/controllers/notification_controller.h"
#include "quorvel_async/broadcast.h"
#include "quorvel_async/scheduler.h"
#include "shared_ui/app_wrap_state.h"

#include <functional>
#include <random>
#include <vector>

// The one state holder of the application shell, shared by every shell page: alert and message
// pulses for the overlays and the USB task list for the progress panels.
class AppWrapCubit : public framework::Cubit<AppWrapState>, public NotificationSink {
 public:
  AppWrapCubit();
  ~AppWrapCubit() override;

  // Made on first use; start-up tears it down with destroyInstance after the windows are gone.
  static AppWrapCubit& instance();
  static void destroyInstance();

  // The task stream of the USB controller, handed in by start-up.
  using TaskListener = std::function<void(std::shared_ptr<const UsbTaskList>)>;
  using TaskSubscribe = std::function<quorvel::Subscription(TaskListener)>;
  // Runs once per process: starts the task listener.
  static void init(const TaskSubscribe& subscribe);
  static void dispose();

  void alert(const ResponseStatusModel& response, const AppAlertModel& data) override;
  void snackBar(const ResponseStatusModel& response, const AppAlertModel& data) override;
  void _reset(bool resetAlert, bool resetSnackBar);

  void onTasks(std::shared_ptr<const UsbTaskList> tasks);

 private:
  void schedule(std::int64_t delayMs, std::function<void()> fn);

  std::minstd_rand _random;  // unseeded on purpose: the reset delays need no unpredictability
  std::vector<quorvel::TimerHandle> _timers;
  quorvel::Subscription _taskSubscription;
};
