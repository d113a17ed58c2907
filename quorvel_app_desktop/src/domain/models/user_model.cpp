/*
 * Converts the user record to and from JSON so that one unreadable field need not cost the rest.
 * Reading can collect failures and note the affected keys in unreadFields, and writing uses that
 * list to leave out the keys whose values were never really known.
 */
#include "domain/models/user_model.h"

using json_fields::Json;
namespace jf = json_fields;

Json UserModel::toJson() const {
  Json permissionNames = Json::array();
  for (const auto p : permissions) permissionNames.push_back(jf::name(p));
  Json map{{"id", jf::str(id)},
           {"name", jf::str(name)},
           {"email", jf::str(email)},
           {"phone", jf::str(phone)},
           {"register", jf::str(register_)},
           {"company", company.toJson()},
           {"permissions", std::move(permissionNames)},
           {"status", jf::name(status)}};
  // This return also ends the nested call below: a default user has no unread fields, so building
  // the defaults does not recurse again.
  if (unreadFields.isEmpty()) return map;
  // An unread field still at the default it was given is not this record's to write.
  const Json defaults = UserModel{}.toJson();
  // If "phone" was stored as a number, it reads as an empty text and is listed here. The key is
  // dropped while the phone is still empty, and written once another value has been set.
  for (const QString& key : unreadFields) {
    const std::string name = key.toStdString();
    if (map.contains(name) && map[name] == defaults[name]) map.erase(name);
  }
  return map;
}

UserModel UserModel::fromJson(const Json& map, std::vector<std::exception_ptr>* skipped) {
  // This check stands outside the per-field handling, so a value that is not a map throws even
  // when `skipped` is given.
  jf::requireObject(map, "UserModel");
  UserModel user;
  // Strict without `skipped`; with it, a field that cannot be read loses only itself.
  const auto field = [&](const char* key, const auto& read) {
    if (!skipped) return read();
    try {
      read();
    } catch (...) {
      skipped->push_back(std::current_exception());
      user.unreadFields.push_back(QString::fromLatin1(key));
    }
  };
  field("id", [&] { user.id = jf::readOptString(map, "id"); });
  field("name", [&] { user.name = jf::readOptString(map, "name"); });
  field("email", [&] { user.email = jf::readOptString(map, "email"); });
  field("phone", [&] { user.phone = jf::readString(map, "phone"); });
  field("register", [&] { user.register_ = jf::readString(map, "register"); });
  field("company", [&] {
    // The company is built in a local first, so a failure leaves the user's field at its default,
    // as toJson relies on.
    CompanyModel company;
    if (const Json* stored = jf::readMap(map, "company")) company = CompanyModel::fromJson(*stored);
    user.company = company;
  });
  field("permissions", [&] {
    if (const Json* list = jf::readList(map, "permissions")) {
      // One bad item discards the whole list and the default permission stays. An absent list also
      // keeps that default, while a stored empty list leaves the user with no permissions.
      std::vector<AppPermissionsEnum> roles;
      for (const auto& item : *list) roles.push_back(jf::toEnum<AppPermissionsEnum>(item, "permissions"));
      user.permissions = std::move(roles);
    }
  });
  field("status", [&] { user.status = jf::readEnum(map, "status", user.status); });
  return user;
}
