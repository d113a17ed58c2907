#include "domain/models/user_model.h"

using json_fields::Json;
namespace jf = json_fields;

Json UserModel::toJson() const {
  Json permissionNames = Json::array();
  for (const auto p : permissions) permissionNames.push_back(jf::name(p));
  return Json{{"id", jf::str(id)},
              {"name", jf::str(name)},
              {"email", jf::str(email)},
              {"phone", jf::str(phone)},
              {"register", jf::str(register_)},
              {"company", company.toJson()},
              {"permissions", std::move(permissionNames)},
              {"status", jf::name(status)}};
}

UserModel UserModel::fromJson(const Json& map) {
  jf::requireObject(map, "UserModel");
  UserModel user;
  user.id = jf::readOptString(map, "id");
  user.name = jf::readOptString(map, "name");
  user.email = jf::readOptString(map, "email");
  user.phone = jf::readString(map, "phone");
  user.register_ = jf::readString(map, "register");
  if (const Json* company = jf::readMap(map, "company")) user.company = CompanyModel::fromJson(*company);
  if (const Json* list = jf::readList(map, "permissions")) {
    user.permissions.clear();
    for (const auto& item : *list)
      user.permissions.push_back(jf::toEnum<AppPermissionsEnum>(item, "permissions"));
  }
  user.status = jf::readEnum(map, "status", user.status);
  return user;
}
