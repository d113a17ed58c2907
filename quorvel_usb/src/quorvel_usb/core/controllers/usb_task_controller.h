#pragma once

#include <qcoro/qcorotask.h>
#include <QString>
#include <memory>
#include <vector>

#include "quorvel_async/async_lock.h"
#include "quorvel_async/broadcast.h"
#include "quorvel_async/scheduler.h"
#include "quorvel_usb/domain/models/usb_callback_model.h"
#include "quorvel_usb/domain/models/usb_task_model.h"
#include "zorp_exception/models/response_status_model.h"

// The program's queue of long instrument tasks: polled every 500 ms, ended by callbacks (or by a polled
// status that says finished or canceled), dropped 10 s after their last sign of life, one per tick.
class UsbTaskController {
 public:
  using TaskListPtr = std::shared_ptr<const UsbTaskList>;

  static constexpr std::int64_t kTickMs = 500;

  // Made and started (timer, then the callback subscription) on first use.
  static UsbTaskController& instance();
  static void destroyInstance();
  static bool hasInstance();
  // Stops the timer and the callback subscription (teardown and tests).
  void stop();

  QCoro::Task<void> add(QString usbId, UsbTaskTypeEnum type, QString label = {}, QString folder = {});
  // Asks the plugin to stop the instrument's running download; once it agreed, or once the plugin
  // reports the stopped download without a file fault of its own, the task ends as `endAs`
  // (canceled for the user's cancel, failed where the program gave the download up).
  QCoro::Task<ResponseStatusModel> cancelDownload(QString usbId,
                                                  UsbStatusEnum endAs = UsbStatusEnum::canceled);
  // A task of this instrument that is running or completed.
  bool isTaskRunningForDevice(const QString& usbId) const;
  // Each event is a snapshot of the queue; an empty queue is never published.
  quorvel::Broadcast<TaskListPtr>& streamTasks() { return stream_; }
  // The queue now.
  TaskListPtr tasks() const;

  UsbTaskController(const UsbTaskController&) = delete;
  UsbTaskController& operator=(const UsbTaskController&) = delete;
  ~UsbTaskController();

 private:
  UsbTaskController();
  void start();
  QCoro::Task<void> tick();
  QCoro::Task<void> poll(std::shared_ptr<UsbTaskModel> task);
  void onCallback(const UsbCallbackModel& callback);
  void publish();
  static void complete(UsbTaskModel& task);
  // Ends a running task that the plugin reports as stopped (its error callback or polled flag).
  static void stopped(UsbTaskModel& task, UsbStatusEnum reported);

  std::vector<std::shared_ptr<UsbTaskModel>> tasks_;
  quorvel::AsyncLock lock_;
  quorvel::Broadcast<TaskListPtr> stream_{quorvel::Broadcast<TaskListPtr>::Delivery::Queued};
  quorvel::ScopedTimer timer_;
  quorvel::Subscription callbacks_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};
