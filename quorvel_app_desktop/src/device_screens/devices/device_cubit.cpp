/*
 * Keeps the devices page's state in step with the device service. The constructor and each event
 * of the ready-device stream call _update, which reads both lists and emits them.
 * handleDeviceRedirect records the chosen device in the service before it navigates, or warns if
 * the type has no page here.
 */
#include "device_screens/devices/device_cubit.h"

#include "device_link_app/services/device_service.h"
#include "kavel_processing/services/test_file_isolate_service.h"
#include "navigation/controllers/navigation_controller.h"
#include "navigation/controllers/notification_controller.h"

std::function<void()> DeviceCubit::defaultStopDecoder() {
  return [] {
    if (auto* decoder = TestFileIsolateService::instance()) decoder->stop();
  };
}

DeviceCubit::DeviceCubit(DeviceService* service, std::function<void()> stopDecoder)
    : framework::Cubit<DeviceState>(DeviceState{}), service_(service), stopDecoder_(std::move(stopDecoder)) {
  if (service_) {
    // An event only says that something changed; the lists are read afresh.
    subscription_ = service_->streamReadyDevices().listen([this](const DeviceModelList&) { _update(); });
  }
  _update();
}

DeviceCubit::~DeviceCubit() { dispose(); }

void DeviceCubit::_update() {
  static const DeviceModelList kNone;
  auto connected =
      std::make_shared<const DeviceModelList>(service_ ? service_->readyDevices() : DeviceModelList{});
  // The history pointer stays equal when the service's list changes inside; the toggle flipped by
  // copyWith still makes the new state differ.
  emitState(state().copyWith(DeviceStatus::initial, std::move(connected),
                             service_ ? &service_->historyDevices() : &kNone));
}

void DeviceCubit::handleDeviceRedirect(const std::shared_ptr<DeviceModel>& device) {
  if (!device) return;
  if (service_) {
    service_->_currentDeviceId = device->id.value_or(QString());
    service_->handleSelectedDevice(device);
  }
  if (device->type == DeviceTypeEnum::kavel) {
    NavigationController::to(QStringLiteral("/devices/kavel/main"));
    return;
  }
  ResponseStatusModel warning;
  warning.status = ResponseStatusEnum::warning;
  warning.message = QStringLiteral("Device not available!");
  NotificationController::alert({.response = warning});
}

void DeviceCubit::dispose() {
  // Both the module's disposer and the destructor come here, so the second call must do nothing.
  if (disposed_) return;
  disposed_ = true;
  subscription_.cancel();
  if (stopDecoder_) stopDecoder_();
}
