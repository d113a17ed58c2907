#pragma once

#include "domain/enums/frequency_weight_enum.h"
#include "domain/enums/language_enum.h"
#include "domain/enums/support_request_type_enum.h"
#include "domain/enums/time_weight_enum.h"
#include "shared_ui/components/dropdowns/custom_dropdown.h"

// The four lists of one enumeration value each, titled in the current interface language.
using CustomLanguageDropdown = CustomEnumDropdown<LanguageEnum>;
using CustomTimeWeightDropdown = CustomEnumDropdown<TimeWeightEnum>;
using CustomFrequencyWeightDropdown = CustomEnumDropdown<FrequencyWeightEnum>;
using CustomSupportRequestDropdown = CustomEnumDropdown<SupportRequestTypeEnum>;
