#pragma once

#include <QString>
#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

#include "domain/enums/device_type_enum.h"
#include "domain/models/json_fields.h"
#include "domain/models/version_model.h"

// The header of a test of any instrument family. Build with designated initializers; every field has its
// default.
struct TestModel {
  static constexpr std::int64_t kDefaultTimestamp = 1665014400000;

  // Instrument identifier, test number and version joined by ":".
  std::optional<QString> id;
  QString name = QStringLiteral("N/A");
  std::int64_t createdAt = kDefaultTimestamp;  // start of the measurement
  std::int64_t updatedAt = kDefaultTimestamp;  // last save of an edit
  std::chrono::microseconds duration{0};
  std::chrono::microseconds expectedDuration{0};
  std::chrono::microseconds delay{0};
  DeviceTypeEnum deviceType = DeviceTypeEnum::unknown;
  std::int64_t deviceCalibratedAt = kDefaultTimestamp;
  std::optional<QString> deviceId;
  VersionModel deviceVersion;
  std::int64_t headerVersion = 0;
  QString path;
  std::int64_t logEntrySize = 0;
  bool isSavedLocal = true;
  std::vector<TestModel> children;  // saved edited versions
  std::optional<QString> serialNumber;

  json_fields::Json toJson() const;
  static TestModel fromJson(const json_fields::Json& map);

  bool operator==(const TestModel&) const = default;
};
