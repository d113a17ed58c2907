#pragma once

#include "domain/enums/enum_support.h"

// How the pointer behaves over the instant and dosimeter charts.
class ChartPointerSettingsEnum {
 public:
  enum Value : std::uint8_t { crossHair, trackBall, tooltip, none };
  static constexpr const char* kEnumName = "ChartPointerSettingsEnum";
  static constexpr std::array<const char*, 4> kNames = {"crossHair", "trackBall", "tooltip", "none"};
  QUORVEL_ENUM_BODY(ChartPointerSettingsEnum)

  QString title() const;
};
