/*
 * Forwards to the shared enumerations through free functions, so that Kavel code converts flags,
 * bytes and decibel values in one uniform way. Nothing is stored or checked here: what an unknown
 * code yields is up to the enumeration's own conversion.
 */
#pragma once

// Small conveniences over the shared enumerations for the Kavel codecs.

#include <cstdint>

#include <QString>

#include "domain/enums/active_channel_enum.h"
#include "domain/enums/calibration_reference_enum.h"
#include "domain/enums/frequency_weight_enum.h"
#include "domain/enums/octave_types_enum.h"
#include "domain/enums/time_weight_enum.h"
#include "domain/enums/weight_combination_enum.h"

namespace kavel_enums {

inline bool hasMic(ActiveChannelEnum c) { return c.hasMic(); }
inline bool hasMire(ActiveChannelEnum c) { return c.hasMire(); }
inline ActiveChannelEnum channelFromFlags(bool mic, bool mire) {
  return ActiveChannelEnum::fromFlags(mic, mire);
}

inline FrequencyWeightEnum frequencyFromByte(int code) { return FrequencyWeightEnum::fromByte(code); }
// The cast keeps the low eight bits, so a code has to fit in one byte to come back unchanged.
inline std::uint8_t frequencyByte(FrequencyWeightEnum f) { return static_cast<std::uint8_t>(f.byte()); }
inline TimeWeightEnum timeFromByte(int code) { return TimeWeightEnum::fromByte(code); }
inline std::uint8_t timeByte(TimeWeightEnum t) { return static_cast<std::uint8_t>(t.byte()); }
// Time weight comes first and frequency weight second, the order fromWeight takes them in.
inline WeightCombinationEnum weightFrom(TimeWeightEnum t, FrequencyWeightEnum f) {
  return WeightCombinationEnum::fromWeight(t, f);
}
inline CalibrationReferenceEnum referenceFromValue(int db) { return CalibrationReferenceEnum::fromValue(db); }
inline int referenceValue(CalibrationReferenceEnum r) { return r.value(); }

}  // namespace kavel_enums
