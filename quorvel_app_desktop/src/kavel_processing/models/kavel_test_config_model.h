/*
 * Carries a test's name, timing, channel and recording trigger as one value that converts to and
 * from JSON and compares field by field.
 */
#pragma once

#include <cstdint>

#include <QString>
#include <nlohmann/json.hpp>

#include "domain/enums/active_channel_enum.h"
#include "domain/enums/frequency_weight_enum.h"
#include "domain/enums/time_weight_enum.h"

// The instrument's default settings for a new test.
struct KavelTestConfigModel {
  QString name = QStringLiteral("KAVEL");
  std::int64_t duration = 5;  // minutes
  std::int64_t delay = 0;
  ActiveChannelEnum enabledChannel = ActiveChannelEnum::mic;
  std::int64_t integrationInterval = 1;
  bool isRecordEnabled = false;
  // Differs from the default threshold of 85 in KavelTestRecordSettingsModel, so the two sets of
  // defaults are not interchangeable.
  std::int64_t recordTriggerLevel = 90;
  FrequencyWeightEnum recordFrequencyWeight = FrequencyWeightEnum::aWeight;
  TimeWeightEnum recordTimeWeight = TimeWeightEnum::fast;

  nlohmann::ordered_json toJson() const;
  static KavelTestConfigModel fromJson(const nlohmann::ordered_json& map);
  bool operator==(const KavelTestConfigModel&) const = default;
};
