/*
 * Turns a calibrator level into its label and back: 114 finds oneHundredFourteen, while 100
 * matches nothing and becomes ninetyFour.
 */
#include "domain/enums/calibration_reference_enum.h"

QString CalibrationReferenceEnum::title() const {
  return value_ == ninetyFour ? QStringLiteral("94 dB") : QStringLiteral("114 dB");
}

CalibrationReferenceEnum CalibrationReferenceEnum::fromValue(long long decibels) {
  for (const auto reference : values()) {
    if (reference.value() == decibels) return reference;
  }
  return ninetyFour;
}
