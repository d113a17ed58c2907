#pragma once

#include <qcoro/qcorotask.h>
#include <QSet>
#include <QString>
#include <memory>
#include <vector>

#include "domain/models/device_model.h"
#include "quorvel_async/broadcast.h"
#include "quorvel_usb/core/controllers/usb_task_controller.h"
#include "quorvel_usb/core/services/quorvel_usb_comm_service.h"

using DeviceModelList = std::vector<std::shared_ptr<DeviceModel>>;

// Turns the device link's connection records into device models: a full read for every Kavel
// instrument waiting for data, a bare model for one in the bootloader. Passes the task list on.
class UsbController {
 public:
  using ListPtr = std::shared_ptr<const DeviceModelList>;
  // Pause before a failed first full read is tried again.
  static constexpr std::int64_t kReadRetryMs = 3000;

  // Once per process (later calls do nothing): makes the controller and starts its listeners.
  static QCoro::Task<void> init();
  static UsbController& instance();
  static bool hasInstance();
  static void destroyInstance();

  quorvel::Broadcast<ListPtr>& streamConnectedDevices() { return devicesStream_; }
  quorvel::Broadcast<UsbTaskController::TaskListPtr>& streamTasks() { return tasksStream_; }
  // The models in order of creation (a snapshot of the controller's list).
  ListPtr connectedDevices() const { return std::make_shared<const DeviceModelList>(devices_); }

  void dispose();

  UsbController(const UsbController&) = delete;
  UsbController& operator=(const UsbController&) = delete;
  ~UsbController();

  // For the tests' fake channels: handles one connection list as the device link would publish it.
  void _handleUsbDevicesCallback(const QuorvelUsbCommService::ListPtr& records);

 private:
  UsbController();
  void _startListeners();
  void _handleTasksCallback(const UsbTaskController::TaskListPtr& tasks);
  QCoro::Task<void> _handleNewDeviceTypeConnection(std::shared_ptr<UsbConnectedDeviceModel> record);
  void _handleDeviceConnectedInBootloaderMode(const std::shared_ptr<UsbConnectedDeviceModel>& record);
  void publish();

  DeviceModelList devices_;
  // Identifiers whose first full read is under way: one model per instrument.
  QSet<QString> reading_;
  quorvel::Broadcast<ListPtr> devicesStream_;
  quorvel::Broadcast<UsbTaskController::TaskListPtr> tasksStream_;
  quorvel::Subscription _connectedDevicesSubscription;
  quorvel::Subscription _taskSubscription;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};
