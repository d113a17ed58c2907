#pragma once

#include <array>

#include "reports/models/kavel_hearing_equipment_model.h"

namespace KavelConstants {

// The fixed catalogue of hearing protectors; row 0 is the None row. A report holds a copy of a row.
const std::array<KavelHearingEquipmentModel, 14>& kHearingProtection();

}  // namespace KavelConstants
