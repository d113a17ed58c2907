#pragma once

#include <QString>
#include <cstdint>
#include <optional>

#include "quorvel_usb/core/helpers/conversion_helper.h"
#include "quorvel_usb/domain/enums/usb_connection_status_enum.h"
#include "quorvel_usb/domain/enums/usb_device_type_enum.h"

struct UsbConnectedDeviceModelArgs {
  std::optional<QString> usbId;
  std::optional<QString> uuid;
  QString name;
  UsbConnectionStatusEnum status = UsbConnectionStatusEnum::initial;
  UsbDeviceTypeEnum deviceType = UsbDeviceTypeEnum::unknown;
};

// The connection record of one instrument. Mutable and shared by reference between the connection
// service, the USB controller and the device models.
class UsbConnectedDeviceModel {
 public:
  // lastSeenAt is the current time of the process-wide scheduler.
  explicit UsbConnectedDeviceModel(UsbConnectedDeviceModelArgs args = {});

  std::optional<QString> usbId;
  std::optional<QString> uuid;
  QString name;
  UsbConnectionStatusEnum status = UsbConnectionStatusEnum::initial;
  std::int64_t lastSeenAt = 0;
  UsbDeviceTypeEnum deviceType = UsbDeviceTypeEnum::unknown;

  quorvel_usb::Json toJson() const;
  // Throws zorp::TypeError for a missing or non-integer "lastSeenAt", a value of the wrong type or a
  // status / device type name that names no value.
  static UsbConnectedDeviceModel fromJson(const quorvel_usb::Json& json);
};
