#include "domain/models/device_activity_model.h"

using json_fields::Json;
namespace jf = json_fields;

Json DeviceActivityModel::toJson() const {
  return Json{{"title", jf::str(title)},
              {"createdAt", jf::num(createdAt)},
              {"subtitle", jf::str(subtitle)},
              {"url", jf::str(url)},
              {"type", jf::name(type)}};
}

DeviceActivityModel DeviceActivityModel::fromJson(const Json& map) {
  jf::requireObject(map, "DeviceActivityModel");
  DeviceActivityModel activity;
  activity.title = jf::readOptString(map, "title");
  activity.createdAt = jf::readOptInt(map, "createdAt");
  activity.subtitle = jf::readOptString(map, "subtitle");
  activity.url = jf::readOptString(map, "url");
  activity.type = jf::readEnum(map, "type", activity.type);
  return activity;
}
