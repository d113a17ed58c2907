/*
 * Carries the exposure and level results of one channel, zero until set, to and from JSON.
 */
#pragma once

#include <nlohmann/json.hpp>

struct KavelChannelMetricModel {
  double exposure = 0.0;
  double exposureProjected = 0.0;
  double sel = 0.0;
  double laeq = 0.0;

  nlohmann::ordered_json toJson() const;
  static KavelChannelMetricModel fromJson(const nlohmann::ordered_json& map);
  bool operator==(const KavelChannelMetricModel&) const = default;
};
