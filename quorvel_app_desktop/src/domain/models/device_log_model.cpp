#include "domain/models/device_log_model.h"

using json_fields::Json;
namespace jf = json_fields;

Json DeviceLogModel::toJson() const {
  return Json{{"id", jf::str(id)},
              {"byte", jf::num(byte)},
              {"message", jf::str(message)},
              {"type", jf::name(type)},
              {"createdAt", jf::num(createdAt)}};
}

DeviceLogModel DeviceLogModel::fromJson(const Json& map) {
  jf::requireObject(map, "DeviceLogModel");
  return {.id = jf::readOptString(map, "id"),
          .byte = jf::readOptInt(map, "byte"),
          .message = jf::readOptString(map, "message"),
          .type = jf::readOptEnum<DeviceLogTypeEnum>(map, "type"),
          .createdAt = jf::readOptInt(map, "createdAt")};
}
