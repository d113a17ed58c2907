#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <QColor>
#include <QMargins>
#include <QString>

// What one chart of the QPainter kit draws: a category x axis shared by all series, a numeric y
// axis, and line or column series. The kit zooms and pans the x axis only.

enum class ChartKind { line, columns };

enum class ChartPointerMode { none, tooltip, trackBall, crossHair };

struct ChartAxisSpec {
  QString title;
  QString labelFormat = QStringLiteral("{value}");  // numeric axis; "{value}" is replaced
  std::function<QString(double)> labelFormatter;    // when set, replaces the format
  std::optional<double> minimum;
  bool gridLines = true;
  bool axisLine = false;
  bool labelsInside = false;
  bool rangePadding = true;  // one interval beyond the data
  double labelRotation = 0;  // degrees, x axis
  int labelsPer100 = 2;      // at most this many labels per 100 logical pixels
  int labelPointSize = 10;
  QColor labelColor{0x82, 0x82, 0x82};
  int titlePointSize = 12;
  QColor titleColor{0x82, 0x82, 0x82};
};

struct ChartSeriesSpec {
  QString name;
  QColor color;
  std::vector<double> values;  // one per category, from the first
  double lineWidth = 2.0;
};

struct ChartSpec {
  ChartKind kind = ChartKind::line;
  int categoryCount = 0;
  std::function<QString(int)> categoryLabel;  // the label of category i
  std::vector<ChartSeriesSpec> series;
  ChartAxisSpec xAxis;
  ChartAxisSpec yAxis;
  QMargins plotMargin{0, 0, 0, 0};
  // A line of text in the band above the plot (plotMargin.top high), at its left: what the chart shows.
  QString caption;
  QColor captionColor{0xD2, 0xD2, 0xD2};
  int captionPointSize = 11;
  QColor gridColor{0xFF, 0xFF, 0xFF, 0x1A};
  // Columns.
  double columnWidth = 0.9;
  double columnRadius = 6.0;
  std::function<QString(double)> valueLabel;  // a label above each column when set
  QColor valueLabelColor{0x82, 0x82, 0x82};
  std::optional<QColor> valueLabelBackground;
  int valueLabelPointSize = 9;
  // Pointer.
  ChartPointerMode pointer = ChartPointerMode::none;
  bool trackBallMarkers = true;
  int tooltipDisplayMs = 0;  // 0: stays until the next tap or until the pointer leaves
  int valueDecimals = 3;
};
