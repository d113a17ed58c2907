/*
 * Formats a standard's parameters as label and value pairs and lays them out as a two-column
 * bubble. The layout step knows nothing of standards, so other tooltips can pass it their own
 * pairs. The constructor's callback captures the standard and builds the rows when it runs, so the
 * translated texts are looked up then.
 */
#include "charts/views/tooltips/custom_kavel_dosimeter_tooltip.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "charts/views/kavel_chart_view_support.h"
#include "charts/views/tooltips/tooltip_bubble.h"
#include "i18n/translations.h"

// The constructor widens row 1, the frequency weighting, by its position: reordering these entries
// means changing that index too.
std::vector<std::pair<QString, QString>> CustomKavelDosimeterTooltip::rows(const KavelStandardModel& s) {
  const auto& texts = t().components.customKavelDosimeterTooltip;
  const QString dB = QStringLiteral(" dB");
  return {{texts.name, s.name},
          {texts.frequencyWeighting, s.frequencyWeight.abbreviation()},
          {texts.timeWeighting, s.timeWeight.title()},
          {texts.thresholdLevel, QString::number(s.threshold) + dB},
          {texts.criterionLevel, QString::number(s.criterion) + dB},
          {texts.exchangeRate, QString::number(s.doublingRate) + dB}};
}

// A row: the label and ":" on 5 shares, the value right-aligned on 2 (the wide row: 14 and 2).
QWidget* CustomKavelDosimeterTooltip::buildBubble(const std::vector<std::pair<QString, QString>>& rows,
                                                  int wideLabelRow) {
  auto* content = new QWidget;
  content->setFixedWidth(180);
  auto* box = new QVBoxLayout(content);
  box->setContentsMargins(0, 0, 0, 0);
  for (int i = 0; i < static_cast<int>(rows.size()); ++i) {
    auto* row = new QHBoxLayout;
    auto* label = chart_view_support::label(rows[static_cast<std::size_t>(i)].first + QLatin1Char(':'), 12);
    auto* value = chart_view_support::label(rows[static_cast<std::size_t>(i)].second, 12);
    value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    value->setWordWrap(true);
    // Of the 180 px, before spacing, a label gets about 129 (5 of 7 shares), or about 157 in the
    // wide row (14 of 16). The default index of -1 matches no row.
    row->addWidget(label, i == wideLabelRow ? 14 : 5);
    row->addWidget(value, 2);
    box->addLayout(row);
  }
  return tooltip_bubble::wrap(content);
}

CustomKavelDosimeterTooltip::CustomKavelDosimeterTooltip(const KavelStandardModel& standard, QWidget* parent)
    : CustomTooltipOverlay([standard] { return buildBubble(rows(standard), 1); }, tooltip_bubble::badge(),
                           true, 24, parent) {}
