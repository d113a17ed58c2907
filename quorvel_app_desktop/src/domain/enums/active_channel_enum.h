#pragma once

#include "domain/enums/enum_support.h"

// Which of the instrument's two measuring inputs take part: the microphone ("mic") and the second input
// ("mire").
class ActiveChannelEnum {
 public:
  enum Value : std::uint8_t { mic, mire, micAndMire, none };
  static constexpr const char* kEnumName = "ActiveChannelEnum";
  static constexpr std::array<const char*, 4> kNames = {"mic", "mire", "micAndMire", "none"};
  QUORVEL_ENUM_BODY(ActiveChannelEnum)

  bool hasMic() const { return value_ == mic || value_ == micAndMire; }
  bool hasMire() const { return value_ == mire || value_ == micAndMire; }
  int byte() const { return static_cast<int>(value_); }
  QString title() const;

  // The first value whose byte equals `byte`; mic when none does.
  static ActiveChannelEnum fromByte(long long byte);
  // Channels of the test log's status byte: bits 0 and 3 enabled, 1 and 4 calibrated before the test,
  // 2 and 5 calibrated after it (mic bit first).
  static ActiveChannelEnum getEnabledChannelsFromByte(long long status);
  static ActiveChannelEnum getPreCalibratedChannelsFromByte(long long status);
  static ActiveChannelEnum getPostCalibratedChannelsFromByte(long long status);
  static ActiveChannelEnum fromFlags(bool micFlag, bool mireFlag);
};
