#pragma once

#include "domain/enums/active_channel_enum.h"
#include "domain/enums/enum_support.h"

// The six dosimeters of a test, three per channel.
class KavelChartDosimetersEnum {
 public:
  enum Value : std::uint8_t { micOne, micTwo, micThree, mireOne, mireTwo, mireThree };
  static constexpr const char* kEnumName = "KavelChartDosimetersEnum";
  static constexpr std::array<const char*, 6> kNames = {"micOne",  "micTwo",  "micThree",
                                                        "mireOne", "mireTwo", "mireThree"};
  QUORVEL_ENUM_BODY(KavelChartDosimetersEnum)

  ActiveChannelEnum channel() const {
    return value_ <= micThree ? ActiveChannelEnum::mic : ActiveChannelEnum::mire;
  }
  // 1, 2 or 3 within its channel.
  int number() const { return static_cast<int>(value_) % 3 + 1; }
  // "Dosimeter 1 -" in the current language.
  QString title() const;
  // Series colour, 0xAARRGGBB.
  std::uint32_t color() const {
    static constexpr std::uint32_t colors[] = {0xFFEB6E2A, 0xFF4CAF50, 0xFF673AB7,
                                               0xFFF44336, 0xFF2196F3, 0xFFE91E63};
    return colors[value_];
  }
};
