#pragma once

#include <array>
#include <chrono>
#include <cstdint>

#include <nlohmann/json.hpp>

#include "domain/enums/active_channel_enum.h"
#include "domain/enums/weight_combination_enum.h"

// One second of one channel. The bands are a fixed array so a record owns no heap memory.
struct KavelChannelDataModel {
  static constexpr int kBandCount = 28;

  std::int64_t index = 0;
  std::int64_t timestamp = 0;
  std::int64_t peaksDosOne = 0;
  std::int64_t peaksDosTwo = 0;
  std::int64_t peaksDosThree = 0;
  std::int64_t peakCountBitField = 0;
  std::int64_t overloadStartedAt = 0;
  std::int64_t overloadDuration = 0;
  std::chrono::microseconds duration{0};
  double aFast = 0.0;
  double aSlow = 0.0;
  double aImpulse = 0.0;
  double cFast = 0.0;
  double cSlow = 0.0;
  double cImpulse = 0.0;
  double zFast = 0.0;
  double zSlow = 0.0;
  double zImpulse = 0.0;
  double doseOne = 0.0;
  double doseTwo = 0.0;
  double doseThree = 0.0;
  double exposure = 0.0;
  double lAeq = 0.0;
  ActiveChannelEnum channel = ActiveChannelEnum::mic;
  std::array<double, kBandCount> octaves{};

  // The level field named like the weighting.
  double level(WeightCombinationEnum weight) const;
  // Reads the 224 bytes of a test log record; `indexLaps` counts the times its 16-bit index wrapped.
  static void readLog(const std::uint8_t* record, std::int64_t indexLaps, KavelChannelDataModel& out);
  // Where a weighting's level stands in a test log record (a single-precision float).
  static int logLevelOffset(WeightCombinationEnum weight);

  nlohmann::ordered_json toJson() const;
  static KavelChannelDataModel fromJson(const nlohmann::ordered_json& map);
  bool operator==(const KavelChannelDataModel&) const = default;
};
