/*
 * Groups the recording switch with its weightings and level, convertible to and from JSON.
 */
#pragma once

#include <cstdint>

#include <nlohmann/json.hpp>

#include "domain/enums/frequency_weight_enum.h"
#include "domain/enums/time_weight_enum.h"

// The audio-recording trigger of a test.
struct KavelTestRecordSettingsModel {
  // While false, KavelTestDecoder::handleAudioRecords returns before it opens AUDIO.DIR, so such a
  // test needs no audio files.
  bool isRecordEnabled = false;
  FrequencyWeightEnum frequencyWeight = FrequencyWeightEnum::aWeight;
  TimeWeightEnum timeWeight = TimeWeightEnum::fast;
  std::int64_t threshold = 85;

  nlohmann::ordered_json toJson() const;
  static KavelTestRecordSettingsModel fromJson(const nlohmann::ordered_json& map);
  bool operator==(const KavelTestRecordSettingsModel&) const = default;
};
