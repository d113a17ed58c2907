#pragma once

#include <qcoro/qcorotask.h>
#include <QStringList>
#include <memory>
#include <optional>
#include <vector>

#include "quorvel_async/async_lock.h"
#include "quorvel_async/broadcast.h"
#include "quorvel_async/scheduler.h"
#include "quorvel_usb/core/controllers/usb_task_controller.h"
#include "quorvel_usb/core/decorators/generic_comm_base_decorator.h"
#include "quorvel_usb/domain/models/usb_connected_device_model.h"

using UsbConnectedDeviceList = std::vector<std::shared_ptr<UsbConnectedDeviceModel>>;

// Keeps one connection record per listed instrument and drives it through its states: listing every
// 2500 ms, handshake 5 s after a new instrument, identifier and name 1 s later, liveness probe every 3 s.
class QuorvelUsbCommService : public GenericCommBaseDecorator {
 public:
  using ListPtr = std::shared_ptr<const UsbConnectedDeviceList>;

  static constexpr std::int64_t kListingMs = 2500;
  static constexpr std::int64_t kLivenessMs = 3000;

  // The first call starts the timers and the listeners.
  static QuorvelUsbCommService& instance();
  // Stops the timers (teardown and tests); the object stays until destroyInstance.
  void stop();
  static void destroyInstance();
  static bool hasInstance();

  // Each event is the records list object itself (records are shared and change in place).
  quorvel::Broadcast<ListPtr>& streamConnectedDevices() { return connectedStream_; }
  quorvel::Broadcast<UsbTaskController::TaskListPtr>& streamTasks() { return taskStream_; }
  ListPtr connectedDevices() const { return _connectedDevices; }
  const std::optional<QStringList>& pluggedDevices() const { return _pluggedDevices; }

  static QStringList _tempCleanRepeatedDevices(const std::optional<QStringList>& ids);

  QuorvelUsbCommService(const QuorvelUsbCommService&) = delete;
  QuorvelUsbCommService& operator=(const QuorvelUsbCommService&) = delete;
  ~QuorvelUsbCommService() override;

 private:
  QuorvelUsbCommService();
  void _init();
  void _startTimer();
  void _startListeners();

  QCoro::Task<void> _getConnected();
  QCoro::Task<void> _handlePluggedDevices(QStringList ids);
  QCoro::Task<void> _handleNewConnectedDevice(QString id);
  QCoro::Task<void> _verifyInitialConnection();
  QCoro::Task<bool> _handleInitialConnectionRequest(std::shared_ptr<UsbConnectedDeviceModel> record);
  QCoro::Task<void> _handleDeviceStillConnected();
  QCoro::Task<bool> _isDeviceStillConnectedByResponse(std::shared_ptr<UsbConnectedDeviceModel> record);
  void _updateDevicesConnected();
  std::shared_ptr<UsbConnectedDeviceModel> find(const QString& id) const;

  std::shared_ptr<UsbConnectedDeviceList> _connectedDevices = std::make_shared<UsbConnectedDeviceList>();
  std::optional<QStringList> _pluggedDevices;
  quorvel::AsyncLock _listingLock;
  quorvel::AsyncLock _pluggedDevicesLock;
  quorvel::AsyncLock _connectedDevicesLock;
  quorvel::Broadcast<ListPtr> connectedStream_{quorvel::Broadcast<ListPtr>::Delivery::Queued};
  quorvel::Broadcast<UsbTaskController::TaskListPtr> taskStream_{
      quorvel::Broadcast<UsbTaskController::TaskListPtr>::Delivery::Queued};
  quorvel::ScopedTimer listingTimer_;
  quorvel::ScopedTimer livenessTimer_;
  quorvel::Subscription taskSubscription_;
  bool passWaiting_ = false;
  bool livenessRunning_ = false;
};
