#pragma once

#include <utility>
#include <vector>

#include "kavel_processing/models/kavel_chart_cut_log_model.h"
#include "shared_ui/components/tooltips/custom_tooltip_overlay.h"

// The "!" badge of a cut-log entry: its bubble lists how much each dosimeter's dose fell.
class CustomKavelEditLogDoseTooltip : public CustomTooltipOverlay {
  Q_OBJECT
 public:
  explicit CustomKavelEditLogDoseTooltip(const KavelChartCutLogModel& entry, QWidget* parent = nullptr);
  static std::vector<std::pair<QString, QString>> rows(const KavelChartCutLogModel& entry);
};
