/*
 * Pairs the flags and times of a pre and a pos calibration with one shared offset and reference.
 */
#pragma once

#include <cstdint>

#include <nlohmann/json.hpp>

#include "domain/enums/calibration_reference_enum.h"

struct KavelTestCalibrationModel {
  bool isPreCalibrated = false;
  bool isPosCalibrated = false;
  double offset = 0.0;
  std::int64_t preCalibratedAt = 1665014400000;
  std::int64_t posCalibratedAt = 1665014400000;
  CalibrationReferenceEnum reference = CalibrationReferenceEnum::ninetyFour;

  nlohmann::ordered_json toJson() const;
  static KavelTestCalibrationModel fromJson(const nlohmann::ordered_json& map);
  /* Compares offset exactly, so a NaN there makes a model unequal even to itself. */
  bool operator==(const KavelTestCalibrationModel&) const = default;
};
