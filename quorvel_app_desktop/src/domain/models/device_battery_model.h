#pragma once

#include <QString>
#include <chrono>
#include <optional>

#include "domain/enums/battery_status_enum.h"
#include "domain/models/json_fields.h"

struct DeviceBatteryModel {
  std::optional<QString> id;
  std::int64_t percentage = 100;
  BatteryStatusEnum status = BatteryStatusEnum::discharging;
  std::chrono::microseconds timeLeft{0};  // integer microseconds in JSON

  json_fields::Json toJson() const;
  static DeviceBatteryModel fromJson(const json_fields::Json& map);

  bool operator==(const DeviceBatteryModel&) const = default;
};
