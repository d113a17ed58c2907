/*
 * Gives the translated name of a chart pointer setting; none and any value without a case share
 * the last return.
 */
#include "charts/enums/chart_pointer_settings_enum.h"

#include "i18n/translations.h"

QString ChartPointerSettingsEnum::title() const {
  const auto& texts = t().enums.chartPointerSettingsEnum;
  switch (value_) {
    case crossHair:
      return texts.crossHair;
    case trackBall:
      return texts.trackBall;
    case tooltip:
      return texts.tooltip;
    case none:
      break;
  }
  return texts.none;
}
