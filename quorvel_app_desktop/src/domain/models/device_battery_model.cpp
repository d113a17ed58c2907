#include "domain/models/device_battery_model.h"

using json_fields::Json;
namespace jf = json_fields;

Json DeviceBatteryModel::toJson() const {
  return Json{{"id", jf::str(id)},
              {"percentage", percentage},
              {"status", jf::name(status)},
              {"timeLeft", timeLeft.count()}};
}

DeviceBatteryModel DeviceBatteryModel::fromJson(const Json& map) {
  jf::requireObject(map, "DeviceBatteryModel");
  DeviceBatteryModel battery;
  battery.id = jf::readOptString(map, "id");
  battery.percentage = jf::readInt(map, "percentage", battery.percentage);
  battery.status = jf::readEnum(map, "status", battery.status);
  battery.timeLeft = jf::readDuration(map, "timeLeft");
  return battery;
}
