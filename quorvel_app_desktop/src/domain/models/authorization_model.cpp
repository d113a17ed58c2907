#include "domain/models/authorization_model.h"

using json_fields::Json;
namespace jf = json_fields;

Json AuthorizationModel::toJson() const { return Json{{"email", jf::str(email)}, {"id", jf::str(id)}}; }

AuthorizationModel AuthorizationModel::fromJson(const Json& map) {
  jf::requireObject(map, "AuthorizationModel");
  return {.email = jf::readString(map, "email"), .id = jf::readString(map, "id")};
}
