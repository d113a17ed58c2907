#pragma once

#include "domain/enums/enum_support.h"

// Whether a service's first load of its data has ended (whatever its outcome).
class DataStatusEnum {
 public:
  enum Value : std::uint8_t { loading, completed };
  static constexpr const char* kEnumName = "DataStatusEnum";
  static constexpr std::array<const char*, 2> kNames = {"loading", "completed"};
  QUORVEL_ENUM_BODY(DataStatusEnum)
};
