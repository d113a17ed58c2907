#pragma once

#include <cstdint>
#include <vector>

#include <nlohmann/json.hpp>

#include "domain/enums/active_channel_enum.h"
#include "domain/enums/octave_types_enum.h"
#include "domain/models/test_model.h"
#include "kavel_processing/models/kavel_channel_data_model.h"
#include "kavel_processing/models/kavel_general_info_model.h"
#include "kavel_processing/models/kavel_record_list.h"
#include "kavel_processing/models/kavel_test_record_settings_model.h"

// A decoded Kavel test: the common header, the per-second records of both channels and the
// test-wide information. A copy is a value copy whose record lists share their records until
// either side changes them.
class KavelTestModel : public TestModel {
 public:
  KavelTestModel();

  std::int64_t length = 0;
  KavelRecordList micData;
  KavelRecordList mireData;
  OctaveTypesEnum micOctaveMode = OctaveTypesEnum::oneThird;
  OctaveTypesEnum mireOctaveMode = OctaveTypesEnum::oneThird;
  ActiveChannelEnum enabledChannels = ActiveChannelEnum::none;
  ActiveChannelEnum preCalibratedChannels = ActiveChannelEnum::none;
  ActiveChannelEnum posCalibratedChannels = ActiveChannelEnum::none;
  KavelGeneralInfoModel generalInfo;
  KavelTestRecordSettingsModel recordSettings;

  nlohmann::ordered_json toJson() const;
  static KavelTestModel fromJson(const nlohmann::ordered_json& map);
  // An independent copy; the records are values (shared until changed), so this is a copy, not a
  // JSON round trip.
  static KavelTestModel clone(const KavelTestModel& test) { return test; }
};
