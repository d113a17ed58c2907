/*
 * Five report states, told apart by name. Renaming an entry of kNames makes byName throw for texts
 * written with the old name.
 */
#pragma once

#include "domain/enums/enum_support.h"

class ReportStatusEnum {
 public:
  enum Value : std::uint8_t { published, saved, approved, created, deleted };
  static constexpr const char* kEnumName = "ReportStatusEnum";
  static constexpr std::array<const char*, 5> kNames = {"published", "saved", "approved", "created",
                                                        "deleted"};
  QUORVEL_ENUM_BODY(ReportStatusEnum)
};
