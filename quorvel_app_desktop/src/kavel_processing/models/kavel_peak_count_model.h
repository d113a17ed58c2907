#pragma once

#include <cstdint>

#include <nlohmann/json.hpp>

// Header peak values per dosimeter; kept and written back, read by no computation.
struct KavelPeakCountModel {
  std::int64_t peaksDosOne = 85;
  std::int64_t peaksDosTwo = 85;
  std::int64_t peaksDosThree = 85;

  nlohmann::ordered_json toJson() const;
  static KavelPeakCountModel fromJson(const nlohmann::ordered_json& map);
  bool operator==(const KavelPeakCountModel&) const = default;
};
