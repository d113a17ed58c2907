#pragma once

#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

#include "quorvel_usb/core/helpers/conversion_helper.h"
#include "quorvel_usb/domain/enums/usb_device_type_enum.h"
#include "quorvel_usb/domain/enums/usb_status_enum.h"
#include "quorvel_usb/domain/enums/usb_task_type_enum.h"

// One queued long task of an instrument (test download or firmware update).
struct UsbTaskModel {
  // Expires 10 s after now (process-wide scheduler).
  UsbTaskModel(UsbDeviceTypeEnum deviceType, UsbTaskTypeEnum type, QString usbId);

  QString usbId;
  std::int64_t step = 0;
  std::int64_t totalSteps = 1;
  std::int64_t expireAt = 0;
  UsbStatusEnum status = UsbStatusEnum::running;
  double percentage = 0.0;
  UsbTaskTypeEnum type = UsbTaskTypeEnum::invalid;
  UsbDeviceTypeEnum deviceType = UsbDeviceTypeEnum::unknown;
  // What the screens call the task's subject (a download's test) and the folder a download writes into;
  // empty when the caller gave none.
  QString label;
  QString folder;
  // Why a failed download's files could not be written, as the plugin named it (a file failure
  // code of the program, "ioExceptionDiskFull" ...); empty otherwise.
  QString failureCode;
  // Set while the program asks the plugin to stop the task: the end it then has. The plugin reports
  // a stopped download as an error, before or after it answers the request.
  std::optional<UsbStatusEnum> stopAs;
  // The last accepted status reply, whole.
  quorvel_usb::Json data = quorvel_usb::Json::object();

  static constexpr std::int64_t kLifetimeMs = 10000;

  quorvel_usb::Json toJson() const;
};

using UsbTaskList = std::vector<UsbTaskModel>;
