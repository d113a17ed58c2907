#pragma once

#include <optional>
#include <utility>
#include <vector>

#include <QColor>

#include "charts/models/kavel_chart_selection_model.h"
#include "charts/models/kavel_chart_settings_model.h"
#include "shared_ui/components/tooltips/custom_tooltip_overlay.h"

// The "infoCut" icon of the edit bar: its bubble shows the selected span and each shown
// dosimeter's level at both ends.
class CustomKavelChartEditTooltip : public CustomTooltipOverlay {
  Q_OBJECT
 public:
  struct Row {
    QString label;
    QString value;
    QColor color;
  };
  CustomKavelChartEditTooltip(const KavelChartSelectionModel& selection,
                              const KavelChartSettingsModel& settings, QWidget* parent = nullptr);

  // "start - end" from mic dosimeter 1's points, else mire dosimeter 1's; none without either.
  static std::optional<QString> timeHeader(const KavelChartSelectionModel& selection);
  static std::vector<Row> rows(const KavelChartSelectionModel& selection,
                               const KavelChartSettingsModel& settings);
  static QWidget* buildBubble(const KavelChartSelectionModel& selection,
                              const KavelChartSettingsModel& settings);
};
