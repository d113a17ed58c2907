/*
 * Answers a page's questions about the current instrument from the service given to
 * setUpDecorator. Some calls make the service resolve the model again, while device() reads what
 * it already holds. Without a service the lookups give null and the id calls change nothing.
 */
#include "device_screens/decorators/device_module_decorator.h"

#include "device_link_app/services/device_service.h"
#include "domain/models/device_model.h"
#include "navigation/controllers/navigation_controller.h"
#include "navigation/controllers/notification_controller.h"
#include "quorvel_usb/domain/models/usb_connected_device_model.h"

std::shared_ptr<DeviceModel> DeviceModuleDecorator::getDevice(bool displaySnack) {
  if (!deviceService_) {
    if (displaySnack) {
      NotificationController::snackBar({.code = AppResponseCodesEnum::deviceNotAvailable, .duration = 300});
    }
    return nullptr;
  }
  return deviceService_->getCurrentDeviceModule(displaySnack);
}

std::shared_ptr<DeviceModel> DeviceModuleDecorator::device() const {
  return deviceService_ ? deviceService_->_currentDeviceModule : nullptr;
}

void DeviceModuleDecorator::setDeviceId(const QString& id) {
  if (deviceService_) deviceService_->_currentDeviceId = id;
}

void DeviceModuleDecorator::update() {
  if (!deviceService_) return;
  deviceService_->getCurrentDeviceModule(false);
  // Read after the resolve, so the copy matches the id the service ends up with.
  deviceId_ = deviceService_->_currentDeviceId;
}

bool DeviceModuleDecorator::canSendDataToUsb() {
  // Resolves with messages on: without a service the user gets the "not available" message first
  // and the one below after it.
  const auto model = getDevice();
  if (model && model->dataMode == DeviceDataModeEnum::usb) return true;
  NotificationController::snackBar({.code = AppResponseCodesEnum::deviceNotReadyToSendData});
  return false;
}

bool DeviceModuleDecorator::isDeviceFirmwareOk(const DeviceModel* model) {
  // A model without a connection record has never been in the bootloader as far as we know.
  if (!model || !model->usbConnection ||
      model->usbConnection->status != UsbConnectionStatusEnum::bootloader) {
    return true;
  }
  // The flag holds back the message alone; the move to the update page happens on each call.
  if (!_hasDisplayedFwWarning) {
    _hasDisplayedFwWarning = true;
    NotificationController::snackBar(
        {.canClose = false, .code = AppResponseCodesEnum::deviceConnectedNeedFirmwareUpdate, .duration = 30});
  }
  if (model->type == DeviceTypeEnum::kavel) NavigationController::to(kUpdateRoute);
  return false;
}
