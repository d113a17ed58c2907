/*
 * Writes the instrument model, its test configuration and its firmware update record to JSON and
 * reads them back. The configuration goes through one field table used in both directions, while
 * the two derived models extend the map their base class writes. Each reader first requires an
 * object, then fails the read when a key it requires is missing.
 */
#include "kavel_processing/models/kavel_json_fields.h"
#include "kavel_processing/models/kavel_model.h"
#include "kavel_processing/models/kavel_test_config_model.h"
#include "kavel_processing/models/kavel_version_update_model.h"

using namespace kavel_json;

// The order here is the key order in the output. A member left out of the table is neither written
// nor read.
constexpr auto kTestConfigFields =
    std::tuple{field("name", &KavelTestConfigModel::name),
               field("duration", &KavelTestConfigModel::duration),
               field("delay", &KavelTestConfigModel::delay),
               field("enabledChannel", &KavelTestConfigModel::enabledChannel),
               field("integrationInterval", &KavelTestConfigModel::integrationInterval),
               field("isRecordEnabled", &KavelTestConfigModel::isRecordEnabled),
               field("recordTriggerLevel", &KavelTestConfigModel::recordTriggerLevel),
               field("recordFrequencyWeight", &KavelTestConfigModel::recordFrequencyWeight),
               field("recordTimeWeight", &KavelTestConfigModel::recordTimeWeight)};

Json KavelTestConfigModel::toJson() const { return writeFields(*this, kTestConfigFields); }

KavelTestConfigModel KavelTestConfigModel::fromJson(const Json& m) {
  requireObject(m, "KavelTestConfigModel");
  return readFields(m, kTestConfigFields);
}

// The lambda sets the type before the arguments reach the base constructor, so a type given by the
// caller is overwritten with kavel.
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
  if (const Json* c = readMap(m, "testConfig")) config = KavelTestConfigModel::fromJson(*c);
  DeviceModelArgs args = DeviceModel::argsFromJson(m);
  // Required here, though the base reader lets them be absent.
  if (!args.name) fail("name", "a text (required)");
  if (!args.serialNumber) fail("serialNumber", "a text (required)");
  if (!args.deviceTimeAt) fail("deviceTimeAt", "an integer (required)");
  if (!args.retrievedAt) fail("retrievedAt", "an integer (required)");
  if (!args.dataMode) fail("dataMode", "a value name (required)");
  // Copied out before args is moved from. The constructor forces kavel, so the type the map gave
  // has to be put back afterwards.
  const std::optional<DeviceTypeEnum> type = args.type;
  KavelModel model(config, std::move(args));
  model.type = type;  // absent in the map: no type
  return model;
}

// The required keys of fromJson apply to a copy too.
KavelModel KavelModel::clone(const KavelModel& model) { return fromJson(model.toJson()); }

KavelVersionUpdateModel::KavelVersionUpdateModel(VersionModel v, std::optional<QStringList> d, QString main,
                                                 QString display)
    : VersionUpdateModel(v, std::move(d)),
      mainFirmwareUri(std::move(main)),
      displayFirmwareUri(std::move(display)) {}

Json KavelVersionUpdateModel::toJson() const {
  Json out = VersionUpdateModel::toJson();
  out["mainFirmwareUri"] = str(mainFirmwareUri);
  out["displayFirmwareUri"] = str(displayFirmwareUri);
  return out;
}

KavelVersionUpdateModel KavelVersionUpdateModel::fromJson(const Json& m) {
  requireObject(m, "KavelVersionUpdateModel");
  // An absent version is handed on as JSON null, which leaves that case to fromDynamic. Argument
  // evaluation order is unspecified, so when both firmware keys are missing it is not fixed which
  // one is reported.
  const auto it = m.find("version");
  return KavelVersionUpdateModel(VersionModel::fromDynamic(it == m.end() ? Json(nullptr) : *it),
                                 readOptStringList(m, "descriptions"), requireString(m, "mainFirmwareUri"),
                                 requireString(m, "displayFirmwareUri"));
}
