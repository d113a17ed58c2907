#pragma once

#include "domain/models/json_fields.h"
#include "kavel_processing/models/kavel_model.h"

// Writes the map of an instrument's full read into its model, field by field.
class KavelUsbAdapter {
 public:
  KavelUsbAdapter() = delete;

  // Returns the same model.
  static KavelModel& fromUsbConnectedDevice(const json_fields::Json& map, KavelModel& kavel);

  static void _testSettingsFromUsb(const json_fields::Json& map, KavelTestConfigModel& config);
  static void _rawRecordingSettingsFromUsb(const json_fields::Json& map, KavelTestConfigModel& config);
  static std::vector<TestModel> _testsFromUsb(const json_fields::Json& list, const QString& deviceId);
  static TestModel _testFromUsb(const json_fields::Json& map, const QString& deviceId);
};
