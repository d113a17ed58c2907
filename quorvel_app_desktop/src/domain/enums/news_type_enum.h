/*
 * Tells two kinds of news apart by name; an unknown name makes byName throw.
 */
#pragma once

#include "domain/enums/enum_support.h"

class NewsTypeEnum {
 public:
  enum Value : std::uint8_t { university, device };
  static constexpr const char* kEnumName = "NewsTypeEnum";
  static constexpr std::array<const char*, 2> kNames = {"university", "device"};
  QUORVEL_ENUM_BODY(NewsTypeEnum)
};
