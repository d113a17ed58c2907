#pragma once

#include "domain/enums/enum_support.h"

// Where a device record's data come from: connected now (usb), the cloud record (online) or the
// remembered list (history).
class DeviceDataModeEnum {
 public:
  enum Value : std::uint8_t { notAvailable, usb, online, history };
  static constexpr const char* kEnumName = "DeviceDataModeEnum";
  static constexpr std::array<const char*, 4> kNames = {"notAvailable", "usb", "online", "history"};
  QUORVEL_ENUM_BODY(DeviceDataModeEnum)
};
