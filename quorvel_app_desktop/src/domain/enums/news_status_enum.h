/*
 * A two-value news status, kept by name; a default-constructed one is published.
 */
#pragma once

#include "domain/enums/enum_support.h"

class NewsStatusEnum {
 public:
  enum Value : std::uint8_t { published, disabled };
  static constexpr const char* kEnumName = "NewsStatusEnum";
  static constexpr std::array<const char*, 2> kNames = {"published", "disabled"};
  QUORVEL_ENUM_BODY(NewsStatusEnum)
};
