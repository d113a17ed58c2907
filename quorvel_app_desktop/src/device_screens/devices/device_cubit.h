#pragma once

#include "device_link_app/controllers/usb_controller.h"
#include "framework/cubit.h"
#include "quorvel_async/broadcast.h"

#include <functional>
#include <memory>

class DeviceService;

enum class DeviceStatus { loading, initial };

struct DeviceState {
  DeviceStatus status = DeviceStatus::loading;
  std::shared_ptr<const DeviceModelList> connectedDevices;  // ready or in the bootloader
  const DeviceModelList* historyDevices = nullptr;          // the device service's own list
  framework::FlipFlag toggle;

  DeviceState copyWith(DeviceStatus s, std::shared_ptr<const DeviceModelList> connected,
                       const DeviceModelList* history) const {
    return {s, std::move(connected), history, toggle.flipped()};
  }
  bool operator==(const DeviceState&) const = default;
};

// The devices page's holder: the connected and the remembered instruments, and opening one of them.
class DeviceCubit : public framework::Cubit<DeviceState> {
 public:
  // Without a service both lists stay empty. stopDecoder runs at dispose (the decoder restart).
  explicit DeviceCubit(DeviceService* service, std::function<void()> stopDecoder = defaultStopDecoder());
  ~DeviceCubit() override;

  void handleDeviceRedirect(const std::shared_ptr<DeviceModel>& device);
  void dispose();

  static std::function<void()> defaultStopDecoder();

 private:
  void _update();

  DeviceService* service_;
  std::function<void()> stopDecoder_;
  quorvel::Subscription subscription_;
  bool disposed_ = false;
};
