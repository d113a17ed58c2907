/*
 * Three log severities, found by exact name: "error" gives error, while "Error" makes byName
 * throw.
 */
#pragma once

#include "domain/enums/enum_support.h"

class DeviceLogTypeEnum {
 public:
  enum Value : std::uint8_t { info, warning, error };
  static constexpr const char* kEnumName = "DeviceLogTypeEnum";
  static constexpr std::array<const char*, 3> kNames = {"info", "warning", "error"};
  QUORVEL_ENUM_BODY(DeviceLogTypeEnum)
};
