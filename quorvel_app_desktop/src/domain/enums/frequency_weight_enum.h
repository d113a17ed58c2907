#pragma once

#include "domain/enums/enum_support.h"

// Frequency weighting.
class FrequencyWeightEnum {
 public:
  enum Value : std::uint8_t { zWeight, cWeight, aWeight };
  static constexpr const char* kEnumName = "FrequencyWeightEnum";
  static constexpr std::array<const char*, 3> kNames = {"zWeight", "cWeight", "aWeight"};
  QUORVEL_ENUM_BODY(FrequencyWeightEnum)

  QString abbreviation() const;  // "Z", "C", "A"
  int byte() const { return static_cast<int>(value_); }
  QString title() const;
  // aWeight when no value has that byte.
  static FrequencyWeightEnum fromByte(long long byte);
};
