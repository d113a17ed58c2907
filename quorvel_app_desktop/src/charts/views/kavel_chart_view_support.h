#pragma once

#include <functional>

#include <QColor>
#include <QLabel>
#include <QString>
#include <QWidget>

#include "charts/kavel_chart_state.h"

// Small pieces the chart views share.
namespace chart_view_support {

QLabel* label(const QString& text, int pointSize = 14, QColor color = Qt::white, int weight = QFont::Normal,
              QWidget* parent = nullptr);
// A centred message for empty or failed states.
// The same look for a one-line text its row may squeeze (elided, whole in the tooltip).
QLabel* elidedLabel(const QString& text, int pointSize = 14, QColor color = Qt::white,
                    int weight = QFont::Normal);
QWidget* message(const QString& text, QWidget* parent = nullptr);
// The loading indicator on a white veil of 10 % opacity.
QWidget* loadingVeil(QWidget* parent = nullptr);
// Removes and deletes every child of the widget's layout.
void clearLayout(QWidget* widget);

// Charts take data only from states about the data itself.
inline bool takesChartData(const KavelChartState& s) {
  return s.operation == KavelChartOperationEnum::none || s.operation == KavelChartOperationEnum::refresh;
}
// The main area of the instant and dosimeter charts follows every state but these.
inline bool rebuildsMainArea(const KavelChartState& s) {
  if (s.operation == KavelChartOperationEnum::settings ||
      s.operation == KavelChartOperationEnum::rebuildSelect)
    return false;
  return !(s.operation == KavelChartOperationEnum::rebuildZoom && s.status == KavelChartStatus::edit);
}
inline bool showsLoading(const KavelChartState& s) {
  return s.status == KavelChartStatus::loading || s.operation == KavelChartOperationEnum::processing;
}

QString hoursText(double seconds);

}  // namespace chart_view_support
