/*
 * Converts the device model, its test configuration and its firmware update description to and
 * from JSON. The derived classes let their base write its fields first and then add their own.
 * Reading starts with a check that the value is an object and goes through the shared strict
 * readers. Since clone is a write followed by a read, a field has to be handled in both directions
 * or a copy loses it.
 */
#include "modules/kavel/domain/models/kavel_json_fields.h"
#include "modules/kavel/domain/models/kavel_model.h"
#include "modules/kavel/domain/models/kavel_test_config_model.h"
#include "modules/kavel/domain/models/kavel_version_update_model.h"

using namespace kavel_json;

Json KavelTestConfigModel::toJson() const {
  return Json{{"name", str(name)},
              {"duration", duration},
              {"delay", delay},
              {"enabledChannel", json_fields::name(enabledChannel)},
              {"integrationInterval", integrationInterval},
              {"isRecordEnabled", isRecordEnabled},
              {"recordTriggerLevel", recordTriggerLevel},
              {"recordFrequencyWeight", json_fields::name(recordFrequencyWeight)},
              {"recordTimeWeight", json_fields::name(recordTimeWeight)}};
}

KavelTestConfigModel KavelTestConfigModel::fromJson(const Json& m) {
  requireObject(m, "KavelTestConfigModel");
  // A default-constructed object supplies the fallbacks, so the default values are kept in the
  // class alone.
  const KavelTestConfigModel d;
  KavelTestConfigModel c;
  c.name = readString(m, "name", d.name);
  c.duration = readInt(m, "duration", d.duration);
  c.delay = readInt(m, "delay", d.delay);
  c.enabledChannel = readEnum(m, "enabledChannel", d.enabledChannel);
  c.integrationInterval = readInt(m, "integrationInterval", d.integrationInterval);
  c.isRecordEnabled = readBool(m, "isRecordEnabled", d.isRecordEnabled);
  c.recordTriggerLevel = readInt(m, "recordTriggerLevel", d.recordTriggerLevel);
  c.recordFrequencyWeight = readEnum(m, "recordFrequencyWeight", d.recordFrequencyWeight);
  c.recordTimeWeight = readEnum(m, "recordTimeWeight", d.recordTimeWeight);
  return c;
}

KavelModel::KavelModel(std::optional<KavelTestConfigModel> config, DeviceModelArgs args)
    : DeviceModel([&args] {
        args.type = DeviceTypeEnum::kavel;
        return std::move(args);
      }()),
      testConfig(config.value_or(KavelTestConfigModel{})) {}

Json KavelModel::toJson() const {
  Json out = DeviceModel::toJson();
  out["testConfig"] = testConfig.toJson();
  return out;
}

KavelModel KavelModel::fromJson(const Json& m) {
  requireObject(m, "KavelModel");
  std::optional<KavelTestConfigModel> config;
  // Without a "testConfig" map, config stays empty and the constructor uses the default
  // configuration.
  if (const Json* c = readMap(m, "testConfig")) config = KavelTestConfigModel::fromJson(*c);
  DeviceModelArgs args = DeviceModel::argsFromJson(m);
  // Required here, though the base reader lets them be absent.
  if (!args.name) fail("name", "a text (required)");
  if (!args.serialNumber) fail("serialNumber", "a text (required)");
  if (!args.deviceTimeAt) fail("deviceTimeAt", "an integer (required)");
  if (!args.retrievedAt) fail("retrievedAt", "an integer (required)");
  if (!args.dataMode) fail("dataMode", "a value name (required)");
  // Saved before args is moved away. The constructor forces the type to kavel, and the assignment
  // below puts back what the map really held.
  const std::optional<DeviceTypeEnum> type = args.type;
  KavelModel model(config, std::move(args));
  model.type = type;  // absent in the map: no type
  return model;
}

// The required fields of fromJson apply here too, so a model whose JSON lacks one of them, such as
// the serial number, cannot be cloned.
KavelModel KavelModel::clone(const KavelModel& model) { return fromJson(model.toJson()); }

KavelVersionUpdateModel::KavelVersionUpdateModel(VersionModel v, std::optional<QStringList> d, QString main,
                                                 QString display)
    : VersionUpdateModel(v, std::move(d)), mainFirmwareUri(std::move(main)), displayFirmwareUri(std::move(display)) {}

Json KavelVersionUpdateModel::toJson() const {
  Json out = VersionUpdateModel::toJson();
  out["mainFirmwareUri"] = str(mainFirmwareUri);
  out["displayFirmwareUri"] = str(displayFirmwareUri);
  return out;
}

KavelVersionUpdateModel KavelVersionUpdateModel::fromJson(const Json& m) {
  requireObject(m, "KavelVersionUpdateModel");
  const auto it = m.find("version");
  // A missing version is passed on as JSON null, which leaves its handling to fromDynamic. The
  // descriptions may be absent, but both firmware URIs are required.
  return KavelVersionUpdateModel(VersionModel::fromDynamic(it == m.end() ? Json(nullptr) : *it),
                                 readOptStringList(m, "descriptions"), requireString(m, "mainFirmwareUri"),
                                 requireString(m, "displayFirmwareUri"));
}
