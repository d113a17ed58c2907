/*
 * Gives the translated name of a time span and the two fixed lists of spans offered as choices.
 */
#include "charts/enums/intervals_enum.h"

#include "i18n/translations.h"

QString IntervalsEnum::title() const {
  // One minute has its own text; sixty passes 3600 / 60 = 60.
  if (value_ == one) return t().enums.intervalsEnum.minute;
  return t().enums.intervalsEnum.minutes({.minutes = seconds() / 60});
}

const std::vector<IntervalsEnum>& IntervalsEnum::multiplesPeriod() {
  static const std::vector<IntervalsEnum> list = {one, three, five, ten};
  return list;
}

const std::vector<IntervalsEnum>& IntervalsEnum::fifteenMultiples() {
  static const std::vector<IntervalsEnum> list = {fifteen, thirty, sixty};
  return list;
}
