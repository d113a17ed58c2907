/*
 * Builds the table of built-in noise dose standards once, on the first call, and hands out a
 * reference to that same array afterwards. A local factory fills in what the rows share, a peak
 * threshold of 115 and A frequency weighting, so each row states only what differs.
 */
#include "kavel_processing/constants/kavel_constants.h"

namespace KavelConstants {

namespace {
// The caller passes time and weight as a matching pair, such as slow with aSlow; the event scan
// picks its levels by weight alone.
KavelStandardModel standard(const char* id, const char* name, int criterion, int rate, int threshold,
                            TimeWeightEnum time, WeightCombinationEnum weight) {
  KavelStandardModel s;
  s.id = QString::fromLatin1(id);
  s.name = QString::fromLatin1(name);
  s.criterion = criterion;
  s.doublingRate = rate;
  s.threshold = threshold;
  s.peakThreshold = 115;
  s.frequencyWeight = FrequencyWeightEnum::aWeight;
  s.timeWeight = time;
  s.weight = weight;
  return s;
}
}  // namespace

const std::array<KavelStandardModel, 6>& kStandards() {
  static const std::array<KavelStandardModel, 6> standards = {
      standard("1", "NR 15", 85, 5, 80, TimeWeightEnum::slow, WeightCombinationEnum::aSlow),
      standard("2", "NHO 01", 85, 3, 80, TimeWeightEnum::slow, WeightCombinationEnum::aSlow),
      standard("3", "EU Dir", 87, 3, 80, TimeWeightEnum::impulse, WeightCombinationEnum::aImpulse),
      standard("4", "NIOSH", 85, 3, 80, TimeWeightEnum::slow, WeightCombinationEnum::aSlow),
      standard("5", "OSHA PEL", 90, 5, 90, TimeWeightEnum::slow, WeightCombinationEnum::aSlow),
      standard("6", "OSHA HC", 90, 5, 80, TimeWeightEnum::slow, WeightCombinationEnum::aSlow),
  };
  return standards;
}

}  // namespace KavelConstants
