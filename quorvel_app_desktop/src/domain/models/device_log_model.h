#pragma once

#include <QString>
#include <cstdint>
#include <optional>

#include "domain/enums/device_log_type_enum.h"
#include "domain/models/json_fields.h"

// A warning of the instrument.
struct DeviceLogModel {
  std::optional<QString> id;
  std::optional<std::int64_t> byte;  // the instrument's code of the warning
  std::optional<QString> message;
  std::optional<DeviceLogTypeEnum> type;
  std::optional<std::int64_t> createdAt;

  json_fields::Json toJson() const;
  static DeviceLogModel fromJson(const json_fields::Json& map);

  bool operator==(const DeviceLogModel&) const = default;
};
