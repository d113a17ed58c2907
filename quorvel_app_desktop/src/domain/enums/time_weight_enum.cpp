/*
 * Finds a time weighting by byte: 2 gives slow, 9 fast.
 */
#include "domain/enums/time_weight_enum.h"

TimeWeightEnum TimeWeightEnum::fromByte(long long byte) {
  for (const auto weight : values()) {
    if (weight.byte() == byte) return weight;
  }
  return fast;
}
