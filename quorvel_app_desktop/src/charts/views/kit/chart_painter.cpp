/*
 * Turns a chart description into a plot rectangle, a value scale, a set of placed labels and
 * finally the drawing. layout reserves room around the plot and picks the scale from all the data,
 * not from the visible window, so zooming and panning move the category axis and leave the rest
 * still. labels then places texts in order of importance and drops those that find no room. paint
 * runs both and draws grid, axis texts, series and value labels in that order. Nothing is stored
 * between calls: the same description, bounds and device give the same geometry, which xOf,
 * positionAt and yOf translate to and from pixels.
 */
#include "charts/views/kit/chart_painter.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <QFontMetricsF>
#include <QPainterPath>

namespace {

constexpr double kLabelGap = 6;     // the least space between two labels
constexpr double kYLabelSpace = 6;  // between a value-axis label and the plot
constexpr double kRotatedOffset = 6;

QFont sized(int points, int weight = QFont::Normal) {
  QFont f;
  f.setPointSize(points);
  f.setWeight(static_cast<QFont::Weight>(weight));
  return f;
}

// Font sizes are in points, so their pixel size depends on the device's resolution. Measuring for
// another device than the one painted on can give a different plot rectangle.
QFontMetricsF metricsOf(const QFont& font, const QPaintDevice* device) {
  return device ? QFontMetricsF(font, device) : QFontMetricsF(font);
}

// NaN and infinite values are skipped, as they would spoil the scale. With no finite value at all
// the range is 0 to 1, so an empty chart still gets a usable axis.
std::pair<double, double> dataRange(const ChartSpec& spec) {
  double lo = std::numeric_limits<double>::infinity();
  double hi = -std::numeric_limits<double>::infinity();
  for (const auto& s : spec.series)
    for (double v : s.values)
      if (std::isfinite(v)) {
        lo = std::min(lo, v);
        hi = std::max(hi, v);
      }
  if (!std::isfinite(lo)) return {0.0, 1.0};
  return {lo, hi};
}

// The category labels whose size decides the room the axis needs: all of a few, else a sample
// (a time axis' labels all have the same form).
std::vector<int> measuredCategories(int n) {
  std::vector<int> out;
  if (n <= 64) {
    for (int i = 0; i < n; ++i) out.push_back(i);
  } else {
    // Nine indexes spread evenly from the first to the last category: for n = 1001 they are 0,
    // 125, 250 and so on up to 1000. The product is taken in long long so that a large n does not
    // overflow int.
    for (int k = 0; k <= 8; ++k) out.push_back(static_cast<int>(static_cast<long long>(n - 1) * k / 8));
  }
  return out;
}

// A rotated category label: its text box ends at the anchor and turns about it.
QRectF rotatedBox(const QFontMetricsF& fm, const QString& text) {
  return QRectF(-fm.horizontalAdvance(text), -fm.ascent() / 2, fm.horizontalAdvance(text), fm.height());
}

// Translating before rotating means the box turns about its own origin and is then moved to the
// anchor. drawLabel uses the same order, so the shape tested for collisions is the one drawn.
QPolygonF placed(const QRectF& box, QPointF anchor, double rotation) {
  QTransform t;
  t.translate(anchor.x(), anchor.y());
  t.rotate(rotation);
  return t.map(QPolygonF(box));
}

ChartLabel makeLabel(ChartLabel::Kind kind, QString text, QRectF box, QPointF anchor = {},
                     double rotation = 0) {
  return ChartLabel{kind, std::move(text), box, anchor, rotation, placed(box, anchor, rotation)};
}

// The label grown by half the gap on every side, so two grown labels that do not meet keep the gap.
QPolygonF collisionShape(const ChartLabel& l) {
  return placed(l.box.adjusted(-kLabelGap / 2, -kLabelGap / 2, kLabelGap / 2, kLabelGap / 2), l.anchor,
                l.rotation);
}

// Keeps `label` when it lies inside `bounds` and meets none of those kept so far; says whether it did.
bool keepIfFree(std::vector<ChartLabel>& kept, ChartLabel label, const QRectF& bounds) {
  const QRectF outer = label.shape.boundingRect();
  if (outer.left() < bounds.left() - 0.01 || outer.top() < bounds.top() - 0.01 ||
      outer.right() > bounds.right() + 0.01 || outer.bottom() > bounds.bottom() + 0.01)
    return false;
  const QPolygonF grown = collisionShape(label);
  const QRectF grownBox = grown.boundingRect();
  for (const ChartLabel& other : kept) {
    // The cheap rectangle test spares the polygon intersection for labels that are far apart.
    if (!grownBox.intersects(other.shape.boundingRect())) continue;
    if (grown.intersects(other.shape)) return false;
  }
  kept.push_back(std::move(label));
  return true;
}

// Moves a box that sticks out of `bounds` back inside, sideways or up and down.
QRectF clampedInto(QRectF box, const QRectF& bounds) {
  if (box.left() < bounds.left()) box.moveLeft(bounds.left());
  if (box.right() > bounds.right()) box.moveRight(bounds.right());
  if (box.top() < bounds.top()) box.moveTop(bounds.top());
  if (box.bottom() > bounds.bottom()) box.moveBottom(bounds.bottom());
  return box;
}

}  // namespace

// Rounds the raw step up to 1, 2, 5 or 10 times a power of ten. A range of 70 with 5 ticks gives
// raw 14, power 10 and f 1.4, hence a step of 20. Rounding up means the range needs no more steps
// than were asked for. A zero, negative or NaN range gives 1, which keeps the logarithm away from
// invalid input.
double ChartPainter::niceStep(double range, int ticks) {
  if (!(range > 0) || ticks < 1) return 1.0;
  const double raw = range / ticks;
  const double power = std::pow(10.0, std::floor(std::log10(raw)));
  const double f = raw / power;
  const double nice = f <= 1 ? 1 : f <= 2 ? 2 : f <= 5 ? 5 : 10;
  return nice * power;
}

// A column fills the span from i to i + 1, so n columns need a width of n; line points stand on
// the whole numbers, so n points need n - 1. The lower limit of 1 keeps the window from having
// zero width when there are no categories or a single point.
ChartWindow ChartPainter::fullWindow(const ChartSpec& spec) {
  if (spec.kind == ChartKind::columns) return {0.0, static_cast<double>(std::max(1, spec.categoryCount))};
  return {0.0, static_cast<double>(std::max(1, spec.categoryCount - 1))};
}

// The order of the steps matters. The plot's height must be final before the number of ticks is
// derived from it, the scale must be known before the value labels can be measured, and their
// width must be taken off before the first rotated label is checked against the left edge.
ChartPainter::Layout ChartPainter::layout(const ChartSpec& spec, const QRectF& bounds,
                                          const QPaintDevice* device) {
  Layout l;
  QRectF plot = bounds.marginsRemoved(QMarginsF(spec.plotMargin));
  if (!spec.yAxis.title.isEmpty())
    plot.setLeft(plot.left() + metricsOf(sized(spec.yAxis.titlePointSize), device).height() + 4);
  if (!spec.xAxis.title.isEmpty())
    plot.setBottom(plot.bottom() - metricsOf(sized(spec.xAxis.titlePointSize), device).height() - 4);
  const QFontMetricsF xfm = metricsOf(sized(spec.xAxis.labelPointSize), device);
  const QFontMetricsF yfm = metricsOf(sized(spec.yAxis.labelPointSize), device);
  const bool rotated = spec.xAxis.labelRotation != 0;
  double firstLabelReach = 0;  // how far left of its tick the first rotated label reaches
  if (!spec.xAxis.labelsInside) {
    if (rotated && spec.categoryLabel) {
      double depth = 0;
      for (int i : measuredCategories(spec.categoryCount)) {
        const QRectF shape =
            placed(rotatedBox(xfm, spec.categoryLabel(i)), {0, 0}, spec.xAxis.labelRotation).boundingRect();
        // The anchor sits at the origin here, so the bottom of the turned box is the depth needed
        // below it. At -45 degrees a label 60 px wide hangs down by about 42 px, plus a share of
        // its height.
        depth = std::max(depth, shape.bottom());
        // Works because measuredCategories starts with index 0 whenever there is a category.
        if (i == 0) firstLabelReach = -shape.left();
      }
      plot.setBottom(plot.bottom() - kRotatedOffset - depth - 2);
    } else {
      // Below the half of the lowest value label that hangs under the plot, a gap apart from it.
      plot.setBottom(plot.bottom() - yfm.height() / 2 - kLabelGap - 1 - xfm.height() - 2);
    }
  }
  const double valueRoom =
      spec.valueLabel ? metricsOf(sized(spec.valueLabelPointSize), device).height() + 8 : 0;
  plot.setTop(plot.top() + std::max({8.0, valueRoom, yfm.height() / 2 + 1}));  // room for the top label

  auto [lo, hi] = dataRange(spec);
  // Data below a fixed minimum still widen the range from which the step is chosen, although yMin
  // itself stays at that minimum.
  if (spec.yAxis.minimum) lo = std::min(*spec.yAxis.minimum, lo);
  if (spec.kind == ChartKind::columns) lo = std::min(0.0, lo);
  const bool floorFixed = spec.yAxis.minimum.has_value() || spec.kind == ChartKind::columns;
  if (hi <= lo) {
    // A flat series gets a range around it, so it is drawn inside the plot and not on an edge; a
    // fixed floor stays where it is.
    const double pad = std::max(1.0, std::abs(hi) * 0.05);
    // All values at 60 give a pad of 3 and a range of 57 to 63, or 60 to 63 with the floor fixed
    // at 60. Near zero the pad is at least 1, so columns that are all zero get 0 to 1.
    hi += pad;
    if (!floorFixed) lo -= pad;
  }
  // With a height of 200 and 2 labels per 100 px there are 4 ticks. Data from 42 to 88 then have a
  // raw step of 11.5, which becomes 20, and the axis runs from 40 to 100.
  const int ticks = std::max(1, static_cast<int>(plot.height() / 100.0 * spec.yAxis.labelsPer100));
  l.yStep = niceStep(hi - lo, ticks);
  // The tiny offset absorbs division error: 0.3 / 0.1 comes out just under 3, and a bare floor
  // would start the axis one step too low. The ceil below is guarded the same way.
  l.yMin = spec.yAxis.minimum ? *spec.yAxis.minimum : std::floor(lo / l.yStep + 1e-9) * l.yStep;
  l.yMax = std::ceil(hi / l.yStep - 1e-9) * l.yStep;
  // Adds a step of headroom when the highest value lies exactly on the top tick, when padding is
  // asked for, or when value labels must fit above the columns.
  if (spec.yAxis.rangePadding || l.yMax == hi || spec.valueLabel) l.yMax += l.yStep;
  if (spec.yAxis.rangePadding && !floorFixed && lo - l.yMin < l.yStep * 1e-6) l.yMin -= l.yStep;
  // Reached when a fixed minimum lies above the data, for instance a minimum of 50 with values up
  // to 20. yOf divides by this difference, so it must stay positive.
  if (l.yMax <= l.yMin) l.yMax = l.yMin + l.yStep;

  if (!spec.yAxis.labelsInside) {
    double widest = 0;
    // Adding the step repeatedly gathers rounding error; the small allowance keeps the top tick
    // from being lost. The loops that draw grid lines and place labels use the same limit and so
    // meet the same values.
    for (double v = l.yMin; v <= l.yMax + l.yStep * 1e-6; v += l.yStep)
      widest = std::max(widest, yfm.horizontalAdvance(formatValue(spec.yAxis, v)));
    plot.setLeft(plot.left() + std::ceil(widest) + kYLabelSpace + 2);
  }
  if (rotated && firstLabelReach > 0 && spec.categoryCount > 0) {
    // The first rotated label must not reach out of the chart on the left.
    const double firstTick =
        spec.kind == ChartKind::columns ? plot.width() / std::max(1, spec.categoryCount) / 2 : 0.0;
    // A line chart's first tick is on the plot's left edge, a column chart's half a band further
    // in. With bounds starting at 0 and a reach of 42, a line plot starts at 43 or later; 10
    // columns over 600 px have their first tick at 30, so 13 is enough.
    const double needed = bounds.left() + firstLabelReach + 1 - firstTick;
    if (needed > plot.left()) plot.setLeft(needed);
  }
  l.plot = plot;
  return l;
}

// The caption lives in the top margin and starts level with the plot, so a top margin of 0 leaves
// it no height.
QRectF ChartPainter::captionRect(const ChartSpec& spec, const Layout& l, const QRectF& bounds) {
  return QRectF(l.plot.left(), bounds.top(), std::max(0.0, bounds.right() - l.plot.left()),
                spec.plotMargin.top());
}

// For a window of 10 to 20 on a plot starting at 50 and 500 px wide, position 12 lands at 150.
// Positions outside the window give an x outside the plot, as nothing is clamped. The least span
// guards against division by zero.
double ChartPainter::xOf(const ChartSpec&, const Layout& l, const ChartWindow& w, double position) {
  const double span = std::max(1e-9, w.end - w.start);
  return l.plot.left() + (position - w.start) / span * l.plot.width();
}

// The inverse of xOf: with the same numbers, x = 150 gives 12 again. The result is not limited to
// existing categories, so callers must do that themselves.
double ChartPainter::positionAt(const ChartSpec&, const Layout& l, const ChartWindow& w, double x) {
  const double span = std::max(1e-9, w.end - w.start);
  return w.start + (x - l.plot.left()) / std::max(1.0, l.plot.width()) * span;
}

// Pixel y grows downwards, so yMin lies on the plot's bottom. Needs yMax above yMin, which layout
// ensures.
double ChartPainter::yOf(const Layout& l, double value) {
  return l.plot.bottom() - (value - l.yMin) / (l.yMax - l.yMin) * l.plot.height();
}

QString ChartPainter::formatValue(const ChartAxisSpec& axis, double value) {
  if (axis.labelFormatter) return axis.labelFormatter(value);
  // Three decimals remove the noise of repeated addition, so a tick at 0.30000000000000004 reads
  // 0.3. A labelFormatter gets the value unrounded.
  const double rounded = std::round(value * 1000.0) / 1000.0;
  QString text = QString::number(rounded, 'g', 10);
  QString out = axis.labelFormat;
  return out.replace(QStringLiteral("{value}"), text);
}

namespace {

// The categories that get a tick: at most labelsPer100 per 100 px, and no closer than the widest
// measured label needs.
std::vector<int> tickCategories(const ChartSpec& spec, const ChartPainter::Layout& l,
                                const ChartWindow& window, const QFontMetricsF& xfm) {
  std::vector<int> out;
  const int n = spec.categoryCount;
  if (n <= 0) return out;
  const QRectF& plot = l.plot;
  const bool columns = spec.kind == ChartKind::columns;
  const double span = std::max(1e-9, window.end - window.start);
  const int maxLabels = std::max(1, static_cast<int>(plot.width() / 100.0 * spec.xAxis.labelsPer100));
  // Line points sit on both ends of the window, hence one more than the span; a span of 99 shows
  // 100 points.
  const int visible = std::max(1, static_cast<int>(std::ceil(span)) + (columns ? 0 : 1));
  int step = std::max(1, static_cast<int>(std::ceil(static_cast<double>(visible) / maxLabels)));
  if (spec.categoryLabel && spec.xAxis.labelRotation == 0) {
    const double perCategory = plot.width() / span;
    double widest = 0;
    for (int i : measuredCategories(n))
      widest = std::max(widest, xfm.horizontalAdvance(spec.categoryLabel(i)));
    // Continuing that case on a 400 px plot with 1 label per 100 px, 4 labels are allowed and the
    // step is 25. If the widest label plus gap takes 120 px at about 4.04 px per category, the
    // step grows to 30.
    step = std::max(step, static_cast<int>(std::ceil((widest + kLabelGap) / std::max(1e-9, perCategory))));
  }
  const int first = std::max(0, static_cast<int>(std::floor(window.start)));
  const int last = std::min(n - 1, static_cast<int>(std::ceil(window.end)));
  // Starting from a multiple of the step keeps the same categories labelled while the chart is
  // panned. With first = 35 and a step of 30 the loop starts at 30, skips it and goes on with 60.
  for (int i = (first / step) * step; i <= last; i += step) {
    if (i < first) continue;
    const double x = ChartPainter::xOf(spec, l, window, columns ? i + 0.5 : i);
    if (x < plot.left() - 0.5 || x > plot.right() + 0.5) continue;
    out.push_back(i);
  }
  return out;
}

// The top of column `value` of series `s` at category `i`, and its centre.
QRectF columnBar(const ChartSpec& spec, const ChartPainter::Layout& l, const ChartWindow& window, int s,
                 std::size_t i, double v) {
  const int count = static_cast<int>(spec.series.size());
  const double band = l.plot.width() / std::max(1e-9, window.end - window.start);
  const double groupWidth = band * spec.columnWidth;
  const double width = count > 0 ? groupWidth / count : groupWidth;
  const double left =
      ChartPainter::xOf(spec, l, window, static_cast<double>(i)) + (band - groupWidth) / 2 + s * width;
  const double top = ChartPainter::yOf(l, std::max(v, l.yMin));
  // Columns grow from zero, or from the axis floor when that is above zero. A negative value lies
  // below this base, which is why the top and height are taken with min and abs.
  const double bottom = ChartPainter::yOf(l, std::max(0.0, l.yMin));
  return QRectF(left, std::min(top, bottom), width, std::abs(bottom - top));
}

void drawLabel(QPainter& p, const ChartLabel& label) {
  p.save();
  p.translate(label.anchor);
  if (label.rotation != 0) p.rotate(label.rotation);
  p.drawText(label.box, Qt::AlignCenter, label.text);
  p.restore();
}

}  // namespace

// The order of the three parts is their priority: a value label that meets an axis label gives way
// to it. Pass the layout made for the same bounds and device, or the boxes will not match the
// plot.
std::vector<ChartLabel> ChartPainter::labels(const ChartSpec& spec, const Layout& l, const QRectF& bounds,
                                             const ChartWindow& window, const QPaintDevice* device) {
  std::vector<ChartLabel> kept;
  const QRectF& plot = l.plot;
  const bool columns = spec.kind == ChartKind::columns;
  using Kind = ChartLabel::Kind;

  // Category axis first: its labels say where the data are.
  const QFontMetricsF xfm = metricsOf(sized(spec.xAxis.labelPointSize), device);
  const QFontMetricsF yfm = metricsOf(sized(spec.yAxis.labelPointSize), device);
  if (spec.categoryLabel) {
    for (int i : tickCategories(spec, l, window, xfm)) {
      const double x = xOf(spec, l, window, columns ? i + 0.5 : i);
      const QString text = spec.categoryLabel(i);
      const double w = xfm.horizontalAdvance(text);
      if (spec.xAxis.labelRotation != 0) {
        keepIfFree(kept,
                   makeLabel(Kind::xAxis, text, rotatedBox(xfm, text),
                             QPointF(x, plot.bottom() + kRotatedOffset), spec.xAxis.labelRotation),
                   bounds);
      } else if (spec.xAxis.labelsInside) {
        const QRectF box =
            clampedInto(QRectF(x + 3, plot.bottom() - 4 - xfm.ascent(), w, xfm.height()), plot);
        keepIfFree(kept, makeLabel(Kind::xAxis, text, box), bounds);
      } else {
        const QRectF box(x - w / 2, plot.bottom() + yfm.height() / 2 + kLabelGap + 1, w, xfm.height());
        keepIfFree(kept, makeLabel(Kind::xAxis, text, clampedInto(box, bounds)), bounds);
      }
    }
  }

  // Value axis.
  for (double v = l.yMin; v <= l.yMax + l.yStep * 1e-6; v += l.yStep) {
    const double y = yOf(l, v);
    const QString text = formatValue(spec.yAxis, v);
    const double w = yfm.horizontalAdvance(text);
    QRectF box = spec.yAxis.labelsInside
                     ? QRectF(plot.left() + 4, y - 3 - yfm.ascent(), w, yfm.height())
                     : QRectF(plot.left() - kYLabelSpace - w, y - yfm.height() / 2, w, yfm.height());
    keepIfFree(kept, makeLabel(Kind::yAxis, text, clampedInto(box, bounds)), bounds);
  }

  // Column values, each above its column (inside the chart when the column reaches its top).
  if (columns && spec.valueLabel) {
    const QFontMetricsF vfm = metricsOf(sized(spec.valueLabelPointSize), device);
    for (int s = 0; s < static_cast<int>(spec.series.size()); ++s) {
      const auto& series = spec.series[static_cast<std::size_t>(s)];
      for (std::size_t i = 0; i < series.values.size(); ++i) {
        const double v = series.values[i];
        if (!std::isfinite(v)) continue;
        const QRectF bar = columnBar(spec, l, window, s, i, v);
        // A column whose centre has been scrolled out of the plot gets no label, even if part of
        // it is still visible.
        if (bar.center().x() < plot.left() || bar.center().x() > plot.right()) continue;
        const QString text = spec.valueLabel(v);
        const double tw = vfm.horizontalAdvance(text) + 8;
        const double th = vfm.height() + 2;
        // A label that fits across its column has this single position and is dropped if that is
        // taken.
        if (tw <= bar.width() + 1) {
          const QRectF box(bar.center().x() - tw / 2, bar.top() - vfm.height() - 4, tw, th);
          keepIfFree(kept, makeLabel(Kind::value, text, clampedInto(box, bounds)), bounds);
          continue;
        }
        // Wider than its column: it stands upright, its foot just over the column; where a neighbour's
        // label is in the way, inside the column's top, or else higher up, or lower in the column.
        // None reaches into the band above the plot.
        const double highest = bounds.top() + spec.plotMargin.top() + tw + 1;
        const double inside = bar.top() + 4 + tw;
        std::vector<double> feet{bar.top() - 4};
        if (inside <= bar.bottom() - 2) feet.push_back(inside);
        for (double f = bar.top() - 8; f >= highest; f -= 4) feet.push_back(f);
        for (double f = inside + 4; f <= bar.bottom() - 2; f += 4) feet.push_back(f);
        for (const double f : feet) {
          // For a tall column the first foot may lie above the limit; it is lowered to it, which
          // moves the text into the column.
          const QPointF anchor(bar.center().x(), std::max(f, highest));
          if (keepIfFree(kept, makeLabel(Kind::value, text, QRectF(0, -th / 2, tw, th), anchor, -90), bounds))
            break;
        }
      }
    }
  }
  return kept;
}

void ChartPainter::paint(QPainter& p, const ChartSpec& spec, const QRectF& bounds,
                         const ChartWindow& window) {
  const Layout l = layout(spec, bounds, p.device());
  const QRectF& plot = l.plot;
  // Too small to show anything useful; leaving before save() means the painter's state needs no
  // restoring.
  if (plot.width() < 4 || plot.height() < 4) return;
  p.save();
  p.setRenderHint(QPainter::Antialiasing, true);
  const bool columns = spec.kind == ChartKind::columns;

  // Grid lines.
  p.setPen(QPen(spec.gridColor, 1));
  if (spec.yAxis.gridLines) {
    for (double v = l.yMin; v <= l.yMax + l.yStep * 1e-6; v += l.yStep) {
      const double y = yOf(l, v);
      p.drawLine(QPointF(plot.left(), y), QPointF(plot.right(), y));
    }
  }
  if (spec.xAxis.gridLines) {
    const QFontMetricsF xfm = metricsOf(sized(spec.xAxis.labelPointSize), p.device());
    for (int i : tickCategories(spec, l, window, xfm)) {
      const double x = xOf(spec, l, window, columns ? i + 0.5 : i);
      p.drawLine(QPointF(x, plot.top()), QPointF(x, plot.bottom()));
    }
  }
  if (spec.yAxis.axisLine) {
    p.setPen(QPen(spec.yAxis.labelColor, 1));
    p.drawLine(plot.bottomLeft(), plot.topLeft());
  }
  // Placed once and drawn in two passes: axis texts now, under the series, and value labels at the
  // end, on top of them.
  const std::vector<ChartLabel> placedLabels = labels(spec, l, bounds, window, p.device());
  for (const ChartLabel& label : placedLabels) {
    if (label.kind == ChartLabel::Kind::value) continue;
    const bool x = label.kind == ChartLabel::Kind::xAxis;
    p.setFont(sized(x ? spec.xAxis.labelPointSize : spec.yAxis.labelPointSize));
    p.setPen(x ? spec.xAxis.labelColor : spec.yAxis.labelColor);
    drawLabel(p, label);
  }

  // Axis titles.
  if (!spec.xAxis.title.isEmpty()) {
    p.setFont(sized(spec.xAxis.titlePointSize, QFont::Medium));
    p.setPen(spec.xAxis.titleColor);
    p.drawText(
        QRectF(plot.left(), bounds.bottom() - spec.plotMargin.bottom() - QFontMetricsF(p.font()).height() - 2,
               plot.width(), QFontMetricsF(p.font()).height()),
        Qt::AlignCenter, spec.xAxis.title);
  }
  if (!spec.yAxis.title.isEmpty()) {
    p.setFont(sized(spec.yAxis.titlePointSize, QFont::Medium));
    p.setPen(spec.yAxis.titleColor);
    p.save();
    p.translate(bounds.left() + spec.plotMargin.left() + QFontMetricsF(p.font()).ascent(), plot.center().y());
    p.rotate(-90);
    // In the turned system x runs up the chart, so the text rectangle is as wide as the plot is
    // high and is centred on the plot's middle.
    p.drawText(QRectF(-plot.height() / 2, -QFontMetricsF(p.font()).ascent(), plot.height(),
                      QFontMetricsF(p.font()).height()),
               Qt::AlignCenter, spec.yAxis.title);
    p.restore();
  }

  if (!spec.caption.isEmpty()) {
    p.setFont(sized(spec.captionPointSize, QFont::Medium));
    p.setPen(spec.captionColor);
    p.drawText(captionRect(spec, l, bounds), Qt::AlignLeft | Qt::AlignVCenter, spec.caption);
  }

  // Keeps lines and columns of a zoomed chart inside the plot; the extra pixel spares strokes that
  // run along its edge.
  p.setClipRect(plot.adjusted(-1, -1, 1, 1));
  if (columns) {
    for (int s = 0; s < static_cast<int>(spec.series.size()); ++s) {
      const auto& series = spec.series[static_cast<std::size_t>(s)];
      for (std::size_t i = 0; i < series.values.size(); ++i) {
        const double v = series.values[i];
        if (!std::isfinite(v)) continue;
        const QRectF bar = columnBar(spec, l, window, s, i, v);
        QPainterPath path;
        // A radius above half the width or height would not fit, so a very low column gets flatter
        // corners.
        const double r = std::min({spec.columnRadius, bar.width() / 2, bar.height() / 2});
        path.addRoundedRect(bar, r, r);
        p.fillPath(path, series.color);
      }
    }
  } else {
    // Lines: exact polylines while points are sparse, else one min/max envelope per pixel column.
    const int first = std::max(0, static_cast<int>(std::floor(window.start)));
    for (const auto& series : spec.series) {
      const int last =
          std::min(static_cast<int>(series.values.size()) - 1, static_cast<int>(std::ceil(window.end)));
      if (last < first) continue;
      p.setPen(QPen(series.color, series.lineWidth, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
      const int pixels = std::max(1, static_cast<int>(plot.width()));
      QPolygonF line;
      if (last - first + 1 <= 2 * pixels) {
        line.reserve(last - first + 1);
        for (int i = first; i <= last; ++i) {
          const double v = series.values[static_cast<std::size_t>(i)];
          // A value that is not finite is left out, so the line joins its neighbours directly
          // instead of breaking.
          if (std::isfinite(v)) line << QPointF(xOf(spec, l, window, i), yOf(l, v));
        }
      } else {
        line.reserve(2 * pixels + 2);
        int i = first;
        // i runs on from one pixel column to the next, so each point is read once. A day of 86400
        // points on 600 px puts about 144 into a pixel column but yields at most 1200 line points,
        // and short peaks survive because both extremes are kept.
        for (int px = 0; px < pixels && i <= last; ++px) {
          const double edge = positionAt(spec, l, window, plot.left() + px + 1);
          double lo = std::numeric_limits<double>::infinity(), hi = -lo;
          int loAt = i, hiAt = i;
          for (; i <= last && i <= edge; ++i) {
            const double v = series.values[static_cast<std::size_t>(i)];
            if (!std::isfinite(v)) continue;
            if (v < lo) {
              lo = v;
              loAt = i;
            }
            if (v > hi) {
              hi = v;
              hiAt = i;
            }
          }
          // lo is still infinite when the pixel column held no finite value; it adds nothing and
          // the line bridges it.
          if (!std::isfinite(lo)) continue;
          const double x = plot.left() + px + 0.5;
          // Keep the order in which the extremes occur so the line does not zig-zag backwards.
          if (loAt <= hiAt) {
            line << QPointF(x, yOf(l, lo)) << QPointF(x, yOf(l, hi));
          } else {
            line << QPointF(x, yOf(l, hi)) << QPointF(x, yOf(l, lo));
          }
        }
      }
      // Envelopes stand on whole pixel columns: drawn without antialiasing and with plain joins,
      // which is what keeps a full-day repaint cheap.
      const bool envelope = last - first + 1 > 2 * pixels;
      // Decided for each series, since their lengths may differ: a short series after a dense one
      // must get its antialiasing back.
      p.setRenderHint(QPainter::Antialiasing, !envelope);
      if (envelope) p.setPen(QPen(series.color, series.lineWidth, Qt::SolidLine, Qt::FlatCap, Qt::BevelJoin));
      p.drawPolyline(line);
    }
  }
  // Value labels may rise above the plot, so the clip has to go before they are drawn.
  p.setClipping(false);
  p.setRenderHint(QPainter::Antialiasing, true);
  p.setFont(sized(spec.valueLabelPointSize));
  for (const ChartLabel& label : placedLabels) {
    if (label.kind != ChartLabel::Kind::value) continue;
    p.save();
    p.translate(label.anchor);
    if (label.rotation != 0) p.rotate(label.rotation);
    // Filled after the painter has been turned, so the background follows an upright label.
    if (spec.valueLabelBackground) {
      QPainterPath bg;
      bg.addRoundedRect(label.box, 3, 3);
      p.fillPath(bg, *spec.valueLabelBackground);
    }
    p.setPen(spec.valueLabelColor);
    p.drawText(label.box, Qt::AlignCenter, label.text);
    p.restore();
  }
  p.restore();
}
