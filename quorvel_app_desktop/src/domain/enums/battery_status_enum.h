/*
 * Battery state as one of three named values; kNames is indexed by the value, so both lists must
 * keep one order.
 */
#pragma once

#include "domain/enums/enum_support.h"

class BatteryStatusEnum {
 public:
  enum Value : std::uint8_t { discharging, charging, error };
  static constexpr const char* kEnumName = "BatteryStatusEnum";
  static constexpr std::array<const char*, 3> kNames = {"discharging", "charging", "error"};
  QUORVEL_ENUM_BODY(BatteryStatusEnum)
};
