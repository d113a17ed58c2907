#pragma once

#include <array>

#include "kavel_processing/models/kavel_standard_model.h"

namespace KavelConstants {

// The six built-in standards, in their order; all A-weighted.
const std::array<KavelStandardModel, 6>& kStandards();

// The criterion duration of every dose: eight hours.
inline constexpr double kCriterionSeconds = 28800.0;

// Level at or above which an overload event opens, dB.
inline constexpr int kOverloadThreshold = 132;

}  // namespace KavelConstants
