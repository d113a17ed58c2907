/*
 * Builds a dosimeter's title from its number within the channel, so micTwo and mireTwo get equal
 * titles.
 */
#include "kavel_processing/enums/kavel_chart_dosimeters_enum.h"

#include "i18n/translations.h"

QString KavelChartDosimetersEnum::title() const {
  const auto& texts = t().enums.kavelChartDosimetersEnum;
  const QString& number = this->number() == 1 ? texts.one : this->number() == 2 ? texts.two : texts.three;
  return texts.dosimeter({.number = number});
}
