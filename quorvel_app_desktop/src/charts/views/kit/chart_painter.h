#pragma once

#include <vector>

#include <QPainter>
#include <QPolygonF>
#include <QRectF>

#include "charts/views/kit/chart_spec.h"

// The visible part of the x axis, in category units: [start, end]. For line charts categories sit
// on the ticks 0 .. n-1; for column charts category i fills [i, i+1] of 0 .. n.
struct ChartWindow {
  double start = 0;
  double end = 0;
};

// One text the chart draws next to its axes or on a column, where it is drawn: `box` in the
// label's own frame, turned by `rotation` degrees about `anchor`; `shape` is that box on the chart.
struct ChartLabel {
  enum class Kind { xAxis, yAxis, value };
  Kind kind = Kind::xAxis;
  QString text;
  QRectF box;
  QPointF anchor;
  double rotation = 0;
  QPolygonF shape;
};

// Paints a chart into a rectangle. Line series are drawn from per-pixel min/max envelopes, so a
// repaint costs one pass over the visible points whatever their number.
class ChartPainter {
 public:
  struct Layout {
    QRectF plot;
    double yMin = 0;
    double yMax = 1;
    double yStep = 1;
  };

  static ChartWindow fullWindow(const ChartSpec& spec);
  // Text is measured for `device` (the screen when none is given).
  static Layout layout(const ChartSpec& spec, const QRectF& bounds, const QPaintDevice* device = nullptr);
  static void paint(QPainter& p, const ChartSpec& spec, const QRectF& bounds, const ChartWindow& window);
  // The labels paint() draws: none overlaps another and all lie inside `bounds`; labels that would
  // collide are left out, the axes' first.
  static std::vector<ChartLabel> labels(const ChartSpec& spec, const Layout& l, const QRectF& bounds,
                                        const ChartWindow& window, const QPaintDevice* device = nullptr);

  // Where the caption is drawn: the band above the plot, from the plot's left edge.
  static QRectF captionRect(const ChartSpec& spec, const Layout& l, const QRectF& bounds);

  // Pixel x of category position `position` and the category under pixel x.
  static double xOf(const ChartSpec& spec, const Layout& l, const ChartWindow& w, double position);
  static double positionAt(const ChartSpec& spec, const Layout& l, const ChartWindow& w, double x);
  static double yOf(const Layout& l, double value);

  static QString formatValue(const ChartAxisSpec& axis, double value);
  // A "nice" interval (1, 2 or 5 times a power of ten) for about `ticks` steps over `range`.
  static double niceStep(double range, int ticks);
};
