/*
 * Three notification states; a default-constructed one is read, not unread, so new notifications
 * need their state set explicitly.
 */
#pragma once

#include "domain/enums/enum_support.h"

class NotificationsStatusEnum {
 public:
  enum Value : std::uint8_t { read, unread, deleted };
  static constexpr const char* kEnumName = "NotificationsStatusEnum";
  static constexpr std::array<const char*, 3> kNames = {"read", "unread", "deleted"};
  QUORVEL_ENUM_BODY(NotificationsStatusEnum)
};
