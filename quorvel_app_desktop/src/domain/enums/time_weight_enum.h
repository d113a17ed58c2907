#pragma once

#include "domain/enums/enum_support.h"

// Time weighting of a level.
class TimeWeightEnum {
 public:
  enum Value : std::uint8_t { impulse, fast, slow };
  static constexpr const char* kEnumName = "TimeWeightEnum";
  static constexpr std::array<const char*, 3> kNames = {"impulse", "fast", "slow"};
  QUORVEL_ENUM_BODY(TimeWeightEnum)

  int byte() const { return static_cast<int>(value_); }
  QString title() const;
  // fast when no value has that byte.
  static TimeWeightEnum fromByte(long long byte);
};
