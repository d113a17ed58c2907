/*
 * Six kinds of recent activity, numbered separately from DeviceActivitiesTypeEnum: edited is 3
 * here, reportEdited is 1 there, so convert by meaning, not number.
 */
#pragma once

#include "domain/enums/enum_support.h"

class RecentActivitiesTypeEnum {
 public:
  enum Value : std::uint8_t { general, report, updated, edited, config, sent };
  static constexpr const char* kEnumName = "RecentActivitiesTypeEnum";
  static constexpr std::array<const char*, 6> kNames = {"general", "report", "updated",
                                                        "edited",  "config", "sent"};
  QUORVEL_ENUM_BODY(RecentActivitiesTypeEnum)
};
