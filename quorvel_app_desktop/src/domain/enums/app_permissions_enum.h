/*
 * Three permission levels, exchanged by their names; a default-constructed one is normal, the
 * first value and so the lowest.
 */
#pragma once

#include "domain/enums/enum_support.h"

class AppPermissionsEnum {
 public:
  enum Value : std::uint8_t { normal, webManagement, admin };
  static constexpr const char* kEnumName = "AppPermissionsEnum";
  static constexpr std::array<const char*, 3> kNames = {"normal", "webManagement", "admin"};
  QUORVEL_ENUM_BODY(AppPermissionsEnum)
};
