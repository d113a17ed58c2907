/*
 * Five states of a support request. A value without an entry in kNames is missed by values() and
 * fromName().
 */
#pragma once

#include "domain/enums/enum_support.h"

class SupportStatusEnum {
 public:
  enum Value : std::uint8_t { open, pendingUser, pendingSupport, onHold, solved };
  static constexpr const char* kEnumName = "SupportStatusEnum";
  static constexpr std::array<const char*, 5> kNames = {"open", "pendingUser", "pendingSupport", "onHold",
                                                        "solved"};
  QUORVEL_ENUM_BODY(SupportStatusEnum)
};
