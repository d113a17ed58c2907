#pragma once

#include <qcoro/qcorotask.h>
#include <QSet>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include "device_link_app/controllers/usb_controller.h"
#include "quorvel_async/async_lock.h"
#include "quorvel_async/broadcast.h"
#include "quorvel_async/scheduler.h"
#include "zorp_exception/models/response_status_model.h"

class SharedPrefService;

// The cloud's device registry as this service uses it (the devices repository plugs in here).
struct DeviceRegistry {
  // The record whose document id is the serial number; grpcNotFound when there is none.
  std::function<QCoro::Task<ResponseWith<std::optional<DeviceModel>>>(QString serialNumber)> get;
  // Writes the model's cloud record (never awaited by this service).
  std::function<void(std::shared_ptr<DeviceModel> device)> createOrUpdate;
};

// The instruments the screens work with: the connected ones from the USB controller, with their cloud
// record, messages and a 5 s refresh, and the remembered ones ("devicesHistory").
class DeviceService {
 public:
  static inline const QString kHistoryKey = QStringLiteral("devicesHistory");
  static constexpr std::int64_t kRefreshMs = 5000;

  // Without a registry no cloud lookup is made. The history load starts here and is not awaited.
  DeviceService(UsbController& controller, SharedPrefService& settings, DeviceRegistry registry = {});
  ~DeviceService();
  DeviceService(const DeviceService&) = delete;
  DeviceService& operator=(const DeviceService&) = delete;

  // The connected models that are ready or in the bootloader, as a new list.
  DeviceModelList readyDevices() const;
  const DeviceModelList& historyDevices() const { return _historyDevices; }
  const DeviceModelList& connectedDevices() const { return connected_; }
  quorvel::Broadcast<DeviceModelList>& streamReadyDevices() { return readyStream_; }

  QString _currentDeviceId;
  std::shared_ptr<DeviceModel> _currentDeviceModule;
  std::shared_ptr<DeviceModel> getCurrentDeviceModule(bool showMessage);
  // Waits for the history load, then changes the history and saves it; saves keep their order.
  QCoro::Task<void> handleSelectedDevice(std::shared_ptr<DeviceModel> device);

  // Whether the history load that construction started has ended.
  bool isHistoryLoaded() const { return historyLoaded_; }
  void dispose();

  // A serial number that can name a cloud document.
  static bool isRegistrySerialNumber(const QString& serialNumber);
  // The history entries as stored: the PIN is replaced by a reference into the secret store.
  // Waits for the load and for earlier saves.
  QCoro::Task<void> _saveHistory();
  QCoro::Task<void> _loadHistoryDevices();

 private:
  void _startListeners();
  void _handleUsbConnectedDevicesCallback(const UsbController::ListPtr& devices);
  QCoro::Task<void> _handleDeviceConnected(std::shared_ptr<DeviceModel> device);
  void _handleDeviceConnectionRestored(const std::shared_ptr<DeviceModel>& device);
  // A full read of this instrument is under way (ours or another caller's).
  bool isReading(const QString& usbId) const;
  QCoro::Task<void> refresh(QString usbId, std::shared_ptr<DeviceModel> device);
  QCoro::Task<void> writeHistory();
  QCoro::Task<void> _refreshDeviceData();
  void publish();
  QString secretKey(const QString& deviceId) const;

  UsbController& controller_;
  SharedPrefService& settings_;
  DeviceRegistry registry_;
  DeviceModelList connected_;
  DeviceModelList _historyDevices;
  bool historyLoaded_ = false;
  // Held by the history load and by each change and save of the history; kept alive by its holders.
  std::shared_ptr<quorvel::AsyncLock> historyLock_ = std::make_shared<quorvel::AsyncLock>();
  // Models seen disconnected and not yet back: only these are "restored".
  QSet<const DeviceModel*> disconnected_;
  QSet<QString> refreshing_;
  quorvel::Broadcast<DeviceModelList> readyStream_;
  quorvel::Subscription _usbDevicesSubscription;
  quorvel::ScopedTimer refreshTimer_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};
