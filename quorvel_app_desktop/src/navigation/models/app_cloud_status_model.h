#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>

// The cloud's maintenance record of the desktop application.
struct AppCloudStatusModel {
  bool isUnderMaintenance = false;
  bool hasScheduledMaintenance = false;
  std::int64_t expectedOnlineAt = 1665014400000;

  nlohmann::ordered_json toJson() const;
  // A missing key takes its default; a value of another type fails the read (nlohmann::json::exception).
  static AppCloudStatusModel fromJson(const nlohmann::ordered_json& map);

  bool operator==(const AppCloudStatusModel&) const = default;
};
