#pragma once

#include <vector>

#include "domain/enums/enum_support.h"

// The time spans offered for the time per page and the dose sampling period.
class IntervalsEnum {
 public:
  enum Value : std::uint8_t { one, three, five, ten, fifteen, thirty, sixty };
  static constexpr const char* kEnumName = "IntervalsEnum";
  static constexpr std::array<const char*, 7> kNames = {"one",     "three",  "five", "ten",
                                                        "fifteen", "thirty", "sixty"};
  QUORVEL_ENUM_BODY(IntervalsEnum)

  int seconds() const {
    static constexpr int kSeconds[] = {60, 180, 300, 600, 900, 1800, 3600};
    return kSeconds[value_];
  }
  QString title() const;

  // Choices of the dose sampling period, and of the time per page.
  static const std::vector<IntervalsEnum>& multiplesPeriod();
  static const std::vector<IntervalsEnum>& fifteenMultiples();
};
