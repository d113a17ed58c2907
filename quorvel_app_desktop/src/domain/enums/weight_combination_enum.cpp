/*
 * Splits a weighted level into its frequency and time weighting and joins the two again. Both
 * directions use one table: the value indexes it directly, and fromWeight searches it.
 */
#include "domain/enums/weight_combination_enum.h"

namespace {
struct Row {
  const char* abbreviation;
  FrequencyWeightEnum::Value frequency;
  TimeWeightEnum::Value time;
};
// The rows must stand in the order of WeightCombinationEnum::Value, because the row number is the
// value; swapping two rows would change the meaning of both.
constexpr std::array<Row, WeightCombinationEnum::kCount> kRows = {{
    {"AF", FrequencyWeightEnum::aWeight, TimeWeightEnum::fast},
    {"AS", FrequencyWeightEnum::aWeight, TimeWeightEnum::slow},
    {"AI", FrequencyWeightEnum::aWeight, TimeWeightEnum::impulse},
    {"CF", FrequencyWeightEnum::cWeight, TimeWeightEnum::fast},
    {"CS", FrequencyWeightEnum::cWeight, TimeWeightEnum::slow},
    {"CI", FrequencyWeightEnum::cWeight, TimeWeightEnum::impulse},
    {"ZF", FrequencyWeightEnum::zWeight, TimeWeightEnum::fast},
    {"ZS", FrequencyWeightEnum::zWeight, TimeWeightEnum::slow},
    {"ZI", FrequencyWeightEnum::zWeight, TimeWeightEnum::impulse},
}};
}  // namespace

QString WeightCombinationEnum::abbreviation() const {
  return QString::fromLatin1(kRows[static_cast<std::size_t>(value_)].abbreviation);
}

TimeWeightEnum WeightCombinationEnum::timeWeight() const {
  return kRows[static_cast<std::size_t>(value_)].time;
}

FrequencyWeightEnum WeightCombinationEnum::frequencyWeight() const {
  return kRows[static_cast<std::size_t>(value_)].frequency;
}

WeightCombinationEnum WeightCombinationEnum::fromWeight(TimeWeightEnum time, FrequencyWeightEnum frequency) {
  // slow with cWeight matches row 4, and 4 cast to Value is cSlow.
  for (std::size_t i = 0; i < kRows.size(); ++i) {
    if (kRows[i].time == time && kRows[i].frequency == frequency) return static_cast<Value>(i);
  }
  return aFast;  // unreachable: every pair has a value
}
