#include "domain/models/company_model.h"

using json_fields::Json;
namespace jf = json_fields;

Json CompanyModel::toJson() const {
  return Json{{"name", jf::str(name)},           {"email", jf::str(email)},
              {"phone", jf::str(phone)},         {"register", jf::str(register_)},
              {"imageLogo", jf::str(imageLogo)}, {"address", jf::str(address)}};
}

CompanyModel CompanyModel::fromJson(const Json& map) {
  jf::requireObject(map, "CompanyModel");
  return {.name = jf::readString(map, "name"),
          .email = jf::readString(map, "email"),
          .phone = jf::readString(map, "phone"),
          .register_ = jf::readString(map, "register"),
          .imageLogo = jf::readString(map, "imageLogo"),
          .address = jf::readString(map, "address")};
}
