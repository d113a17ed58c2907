/*
 * Holds one peak or overload event with its times, level, weightings and source, and converts it
 * to and from JSON.
 */
#pragma once

#include <chrono>
#include <cstdint>

#include <nlohmann/json.hpp>

#include "domain/enums/active_channel_enum.h"
#include "domain/enums/frequency_weight_enum.h"
#include "domain/enums/time_weight_enum.h"
#include "domain/enums/weight_combination_enum.h"
#include "kavel_processing/enums/kavel_chart_dosimeters_enum.h"

// One threshold-peak or overload event.
struct KavelAudioPeakLogModel {
  std::int64_t id = 0;
  std::chrono::microseconds time{0};
  std::chrono::microseconds duration{0};
  double peak = 0.0;
  std::int64_t startAt = 0;
  std::int64_t endAt = 0;
  // The three weight members are stored side by side; setting one does not change the others.
  TimeWeightEnum timeWeight = TimeWeightEnum::fast;
  FrequencyWeightEnum frequencyWeight = FrequencyWeightEnum::aWeight;
  WeightCombinationEnum combinationWeight = WeightCombinationEnum::aFast;
  ActiveChannelEnum channel = ActiveChannelEnum::mic;
  KavelChartDosimetersEnum dosimeter = KavelChartDosimetersEnum::micOne;

  // Both directions use one field table, so a new member must be added there as well.
  nlohmann::ordered_json toJson() const;
  static KavelAudioPeakLogModel fromJson(const nlohmann::ordered_json& map);
  bool operator==(const KavelAudioPeakLogModel&) const = default;
};
