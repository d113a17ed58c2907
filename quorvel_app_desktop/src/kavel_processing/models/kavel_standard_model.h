/*
 * Holds the parameters of one exposure standard as a plain value, with JSON conversion both ways
 * and equality over its fields.
 */
#pragma once

#include <QString>
#include <nlohmann/json.hpp>

#include "domain/enums/frequency_weight_enum.h"
#include "domain/enums/time_weight_enum.h"
#include "domain/enums/weight_combination_enum.h"

// An occupational exposure standard; default-constructed it is the "N/A" standard.
struct KavelStandardModel {
  // The default "0" is also the id that KavelDosimeterStandardService::getSinglesFromTest takes
  // for custom, so a standard left untouched counts as one.
  QString id = QStringLiteral("0");
  QString name = QStringLiteral("N/A");
  int criterion = 85;
  int doublingRate = 5;
  int threshold = 85;
  int peakThreshold = 85;
  FrequencyWeightEnum frequencyWeight = FrequencyWeightEnum::aWeight;
  TimeWeightEnum timeWeight = TimeWeightEnum::fast;
  WeightCombinationEnum weight = WeightCombinationEnum::aFast;

  nlohmann::ordered_json toJson() const;
  static KavelStandardModel fromJson(const nlohmann::ordered_json& map);
  bool operator==(const KavelStandardModel&) const = default;
};
