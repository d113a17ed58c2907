/*
 * Gives the one-letter form of a weighting and finds one by byte: 0 is zWeight, 1 cWeight, 2
 * aWeight; 7 also gives aWeight.
 */
#include "domain/enums/frequency_weight_enum.h"

QString FrequencyWeightEnum::abbreviation() const {
  switch (value_) {
    case zWeight:
      return QStringLiteral("Z");
    case cWeight:
      return QStringLiteral("C");
    case aWeight:
      break;
  }
  return QStringLiteral("A");
}

FrequencyWeightEnum FrequencyWeightEnum::fromByte(long long byte) {
  for (const auto weight : values()) {
    if (weight.byte() == byte) return weight;
  }
  return aWeight;
}
