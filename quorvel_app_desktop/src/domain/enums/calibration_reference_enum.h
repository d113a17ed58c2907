#pragma once

#include "domain/enums/enum_support.h"

// Level of the acoustic calibrator used for a calibration.
class CalibrationReferenceEnum {
 public:
  enum Value : std::uint8_t { ninetyFour, oneHundredFourteen };
  static constexpr const char* kEnumName = "CalibrationReferenceEnum";
  static constexpr std::array<const char*, 2> kNames = {"ninetyFour", "oneHundredFourteen"};
  QUORVEL_ENUM_BODY(CalibrationReferenceEnum)

  QString title() const;  // "94 dB", "114 dB"
  int value() const { return value_ == ninetyFour ? 94 : 114; }
  // ninetyFour when no value has that level.
  static CalibrationReferenceEnum fromValue(long long decibels);
};
