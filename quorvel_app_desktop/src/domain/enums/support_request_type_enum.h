/*
 * Topics of a support request: name() gives the fixed form, title() the translated one; general is
 * the default.
 */
#pragma once

#include "domain/enums/enum_support.h"

class SupportRequestTypeEnum {
 public:
  enum Value : std::uint8_t { general, account, device, others };
  static constexpr const char* kEnumName = "SupportRequestTypeEnum";
  static constexpr std::array<const char*, 4> kNames = {"general", "account", "device", "others"};
  QUORVEL_ENUM_BODY(SupportRequestTypeEnum)
  QString title() const;
};
