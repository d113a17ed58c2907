/*
 * Lists a cut-log entry's dose reductions by channel, mic before mire, three dosimeters each. The
 * constructor's callback captures the entry, and the bubble itself is laid out by
 * CustomKavelDosimeterTooltip::buildBubble, with no wide row.
 */
#include "charts/views/tooltips/custom_kavel_edit_log_dose_tooltip.h"

#include "charts/views/tooltips/custom_kavel_dosimeter_tooltip.h"
#include "charts/views/tooltips/tooltip_bubble.h"
#include "i18n/translations.h"

std::vector<std::pair<QString, QString>> CustomKavelEditLogDoseTooltip::rows(const KavelChartCutLogModel& e) {
  const auto& texts = t().components.customKavelEditLogDoseTooltip;
  // The number is printed as it stands, without scaling: 2.5 reads "2.50 %", so the model must
  // already hold percentages.
  const auto percent = [](double v) { return QString::number(v, 'f', 2) + QStringLiteral(" %"); };
  // An entry with both channels gives six rows, one channel gives three, and neither leaves the
  // list empty.
  std::vector<std::pair<QString, QString>> out;
  if (e.channel.hasMic()) {
    out.emplace_back(texts.micDosimeter({.number = 1}), percent(e.doseMicOneReduction));
    out.emplace_back(texts.micDosimeter({.number = 2}), percent(e.doseMicTwoReduction));
    out.emplace_back(texts.micDosimeter({.number = 3}), percent(e.doseMicThreeReduction));
  }
  if (e.channel.hasMire()) {
    out.emplace_back(texts.mireDosimeter({.number = 1}), percent(e.doseMireOneReduction));
    out.emplace_back(texts.mireDosimeter({.number = 2}), percent(e.doseMireTwoReduction));
    out.emplace_back(texts.mireDosimeter({.number = 3}), percent(e.doseMireThreeReduction));
  }
  return out;
}

CustomKavelEditLogDoseTooltip::CustomKavelEditLogDoseTooltip(const KavelChartCutLogModel& entry,
                                                             QWidget* parent)
    : CustomTooltipOverlay([entry] { return CustomKavelDosimeterTooltip::buildBubble(rows(entry)); },
                           tooltip_bubble::badge(), true, 24, parent) {}
