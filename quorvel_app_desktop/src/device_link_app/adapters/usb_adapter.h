#pragma once

#include <QString>
#include <cstdint>
#include <optional>

#include "domain/models/json_fields.h"
#include "domain/models/version_model.h"

// Turns the raw serial number, firmware version and clock readings of a full read into model values.
class UsbAdapter {
 public:
  UsbAdapter() = delete;

  // "N/A" for none, "N/A" itself and the placeholders of an instrument without a serial number.
  static QString getSerialNumberFromString(const std::optional<QString>& text);
  // 1.0.0 unless "major", "minor" and "patch" are all there.
  static VersionModel getFwVersionFromMap(const json_fields::Json* map);
  // The instrument's local date and time in ms; a year 1 year before now when the reading is incomplete.
  static std::int64_t getDeviceDateTimestampFromMap(const json_fields::Json* map);
};
