#pragma once

#include "domain/enums/enum_support.h"

// Which sample files a recording lies in.
class AudioFilePositionEnum {
 public:
  enum Value : std::uint8_t { startOnly, endOnly, both };
  static constexpr const char* kEnumName = "AudioFilePositionEnum";
  static constexpr std::array<const char*, 3> kNames = {"startOnly", "endOnly", "both"};
  QUORVEL_ENUM_BODY(AudioFilePositionEnum)

  // The index byte: 0 start only, 2 end only, anything else both.
  static AudioFilePositionEnum fromByte(long long code) {
    if (code == 0) return startOnly;
    if (code == 2) return endOnly;
    return both;
  }
};
