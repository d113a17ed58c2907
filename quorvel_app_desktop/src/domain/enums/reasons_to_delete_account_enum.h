/*
 * The reasons a user can give for deleting an account, each with a stable name for data and a
 * translated title for display.
 */
#pragma once

#include "domain/enums/enum_support.h"

class ReasonsToDeleteAccountEnum {
 public:
  enum Value : std::uint8_t { useless, dontNeed, dontUseDeviceAnymore, other };
  static constexpr const char* kEnumName = "ReasonsToDeleteAccountEnum";
  static constexpr std::array<const char*, 4> kNames = {"useless", "dontNeed", "dontUseDeviceAnymore",
                                                        "other"};
  QUORVEL_ENUM_BODY(ReasonsToDeleteAccountEnum)
  QString title() const;
};
