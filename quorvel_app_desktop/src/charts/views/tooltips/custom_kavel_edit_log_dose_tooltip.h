#pragma once

#include <utility>
#include <vector>

#include "modules/kavel/domain/models/kavel_chart_cut_log_model.h"
#include "shared/components/tooltips/custom_tooltip_overlay.h"

// The "!" badge of a cut-log entry: its bubble lists how much each dosimeter's dose fell.
class CustomKavelEditLogDoseTooltip : public CustomTooltipOverlay {
  Q_OBJECT
 public:
  explicit CustomKavelEditLogDoseTooltip(const KavelChartCutLogModel& entry, QWidget* parent = nullptr);
  static std::vector<std::pair<QString, QString>> rows(const KavelChartCutLogModel& entry);
};
