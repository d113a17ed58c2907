#pragma once

#include "domain/enums/enum_support.h"

// Instrument families; the byte codes are those of the device link's USB device types. Only kavel has
// device screens.
class DeviceTypeEnum {
 public:
  enum Value : std::uint8_t { kavel, fendra, quillo, dunmarl, unknown };
  static constexpr const char* kEnumName = "DeviceTypeEnum";
  static constexpr std::array<const char*, 5> kNames = {"kavel", "fendra", "quillo", "dunmarl", "unknown"};
  QUORVEL_ENUM_BODY(DeviceTypeEnum)

  // A fixed text, not translated.
  QString title() const;
  int byte() const { return value_ == unknown ? 255 : static_cast<int>(value_); }
  // Begins the folder of an instrument's tests: prefix, "_" and the instrument's identifier.
  QString folderPrefix() const;

  // No fallback: zorp::ArgumentError for a code no family has.
  static DeviceTypeEnum fromByte(long long byte);
  // The value whose name equals the text exactly; zorp::ArgumentError when none does.
  static DeviceTypeEnum fromValue(const QString& name) { return byName(name); }
};
