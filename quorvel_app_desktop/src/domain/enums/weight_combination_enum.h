/*
 * Combines the three frequency weightings with the three time weightings into one value, which can
 * be split into its parts or built from them.
 */
#pragma once

#include "domain/enums/enum_support.h"
#include "domain/enums/frequency_weight_enum.h"
#include "domain/enums/time_weight_enum.h"

// The nine weighted levels of a record.
class WeightCombinationEnum {
 public:
  // The position also indexes the table behind abbreviation(), timeWeight() and frequencyWeight(),
  // so reordering here means reordering there and in kNames.
  enum Value : std::uint8_t { aFast, aSlow, aImpulse, cFast, cSlow, cImpulse, zFast, zSlow, zImpulse };
  static constexpr const char* kEnumName = "WeightCombinationEnum";
  static constexpr std::array<const char*, 9> kNames = {"aFast",    "aSlow", "aImpulse", "cFast",   "cSlow",
                                                        "cImpulse", "zFast", "zSlow",    "zImpulse"};
  QUORVEL_ENUM_BODY(WeightCombinationEnum)

  QString abbreviation() const;  // "AF", "AS", ...
  TimeWeightEnum timeWeight() const;
  FrequencyWeightEnum frequencyWeight() const;
  QString title() const;
  // Every pair exists.
  static WeightCombinationEnum fromWeight(TimeWeightEnum time, FrequencyWeightEnum frequency);
};
