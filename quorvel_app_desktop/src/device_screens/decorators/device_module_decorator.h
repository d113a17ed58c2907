#pragma once

#include <QString>
#include <memory>

class DeviceModel;
class DeviceService;

// What every state holder of the instrument's pages takes on: which instrument the page serves and
// whether the program may write to it now. Each holder carries its own copy of this state; the
// instrument data itself stays with the device service.
class DeviceModuleDecorator {
 public:
  static inline const QString kUpdateRoute = QStringLiteral("/devices/kavel/settings-update");

  virtual ~DeviceModuleDecorator() = default;

  // Resolves the current instrument through the device service (its messages when displaySnack).
  std::shared_ptr<DeviceModel> getDevice(bool displaySnack = true);
  // The service's current model as last resolved, by whichever holder.
  std::shared_ptr<DeviceModel> device() const;
  void setDeviceId(const QString& id);
  // Resolves without messages and remembers the service's current id.
  void update();
  bool canSendDataToUsb();
  // False in the bootloader: warns once per holder and sends a Kavel instrument to its update page.
  bool isDeviceFirmwareOk(const DeviceModel* model);

  const QString& deviceId() const { return deviceId_; }
  bool hasDisplayedFwWarning() const { return _hasDisplayedFwWarning; }
  DeviceService* deviceService() const { return deviceService_; }

 protected:
  // Without a service there is no instrument: every answer is "none".
  void setUpDecorator(DeviceService* service) { deviceService_ = service; }

 private:
  DeviceService* deviceService_ = nullptr;
  QString deviceId_;
  bool _hasDisplayedFwWarning = false;
};
