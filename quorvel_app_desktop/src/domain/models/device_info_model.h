#pragma once

#include <QString>
#include <cstdint>

#include "domain/enums/language_enum.h"
#include "domain/models/json_fields.h"

// The settings summary of an instrument.
struct DeviceInfoModel {
  static constexpr std::int64_t kDefaultTimestamp = 1665014400000;
  // The instrument PIN of a record that has none of its own (the application setting's default).
  static QString defaultPassword();
  static void setDefaultPassword(const QString& pin);

  std::int64_t freeStorage = 16384;
  std::int64_t totalStorage = 16384;
  std::int64_t testsPerformed = 0;
  QString password = defaultPassword();  // the instrument's PIN
  LanguageEnum language = LanguageEnum::english;
  std::int64_t brightness = 100;  // 0 to 100
  std::int64_t displayTimeout = 5;
  std::int64_t inactivityTimeout = 1;
  std::int64_t lastCalibrationAt = kDefaultTimestamp;
  std::int64_t nextCalibrationAt = kDefaultTimestamp;
  bool isDarkTheme = false;

  json_fields::Json toJson() const;
  // Every absent key takes its default.
  static DeviceInfoModel fromJson(const json_fields::Json& map);

  bool operator==(const DeviceInfoModel&) const = default;
};
