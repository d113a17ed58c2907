#pragma once

#include <QString>
#include <cstdint>
#include <optional>

#include "domain/enums/device_activities_type_enum.h"
#include "domain/models/json_fields.h"

struct DeviceActivityModel {
  std::optional<QString> title;
  std::optional<std::int64_t> createdAt;
  std::optional<QString> subtitle;
  std::optional<QString> url;
  DeviceActivitiesTypeEnum type = DeviceActivitiesTypeEnum::reportGenerated;

  json_fields::Json toJson() const;
  static DeviceActivityModel fromJson(const json_fields::Json& map);

  bool operator==(const DeviceActivityModel&) const = default;
};
