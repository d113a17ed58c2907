#pragma once

#include <utility>
#include <vector>

#include "kavel_processing/models/kavel_standard_model.h"
#include "shared_ui/components/tooltips/custom_tooltip_overlay.h"

// The "!" badge beside a standard's name: its bubble lists the standard's parameters.
class CustomKavelDosimeterTooltip : public CustomTooltipOverlay {
  Q_OBJECT
 public:
  explicit CustomKavelDosimeterTooltip(const KavelStandardModel& standard, QWidget* parent = nullptr);
  // (label, value) in bubble order.
  static std::vector<std::pair<QString, QString>> rows(const KavelStandardModel& standard);
  static QWidget* buildBubble(const std::vector<std::pair<QString, QString>>& rows, int wideLabelRow = -1);
};
