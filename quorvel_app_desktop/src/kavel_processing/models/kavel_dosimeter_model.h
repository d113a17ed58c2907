/*
 * Pairs the standard a dosimeter measures by with its dose, level and peak results, and converts
 * them together to and from JSON.
 */
#pragma once

#include <cstdint>

#include <nlohmann/json.hpp>

#include "kavel_processing/models/kavel_standard_model.h"

struct KavelDosimeterModel {
  KavelStandardModel standard;
  double dose = 0.0;
  double doseProjected = 0.0;
  double leq = 0.0;
  double twa = 0.0;
  double twaProjected = 0.0;
  std::int64_t peaks = 0;

  nlohmann::ordered_json toJson() const;
  static KavelDosimeterModel fromJson(const nlohmann::ordered_json& map);
  bool operator==(const KavelDosimeterModel&) const = default;
};
