#pragma once

#include <optional>

#include "domain/models/device_model.h"
#include "kavel_processing/models/kavel_test_config_model.h"

// The device model of one Kavel instrument.
class KavelModel : public DeviceModel {
 public:
  explicit KavelModel(std::optional<KavelTestConfigModel> testConfig = std::nullopt,
                      DeviceModelArgs args = {});

  KavelTestConfigModel testConfig;

  nlohmann::ordered_json toJson() const override;
  // "name", "serialNumber", "deviceTimeAt", "retrievedAt" and "dataMode" are required; "type" absent
  // gives no type.
  static KavelModel fromJson(const nlohmann::ordered_json& map);
  // A copy through the JSON form: a new connection record, tests as plain headers.
  static KavelModel clone(const KavelModel& model);
};
