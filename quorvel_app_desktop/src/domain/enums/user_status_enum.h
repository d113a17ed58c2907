/*
 * Three account states; fromName returns nullopt for an unknown name, where byName throws
 * zorp::ArgumentError.
 */
#pragma once

#include "domain/enums/enum_support.h"

class UserStatusEnum {
 public:
  enum Value : std::uint8_t { valid, deleted, disabled };
  static constexpr const char* kEnumName = "UserStatusEnum";
  static constexpr std::array<const char*, 3> kNames = {"valid", "deleted", "disabled"};
  QUORVEL_ENUM_BODY(UserStatusEnum)
};
