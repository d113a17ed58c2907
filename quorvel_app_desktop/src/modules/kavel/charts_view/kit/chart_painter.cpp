/*
 * Works out a chart's plot rectangle and value scale, then paints grid, labels, titles and either
 * columns or lines into it. paint() calls layout() first, and the resulting Layout together with
 * the ChartWindow feeds xOf(), yOf() and positionAt(), so a conversion made with the same two
 * values agrees with what was drawn. Horizontal positions are counted in categories: column i
 * fills the band from i to i + 1, a line's point stands exactly on i. The value scale comes from
 * the whole data, not the window, so scrolling leaves it unchanged.
 */
#include "modules/kavel/charts_view/kit/chart_painter.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <QFontMetricsF>
#include <QPainterPath>

namespace {

constexpr double kYLabelWidth = 64;
constexpr double kXLabelHeight = 22;

QFont sized(int points, int weight = QFont::Normal) {
  QFont f;
  f.setPointSize(points);
  f.setWeight(static_cast<QFont::Weight>(weight));
  return f;
}

std::pair<double, double> dataRange(const ChartSpec& spec) {
  double lo = std::numeric_limits<double>::infinity();
  double hi = -std::numeric_limits<double>::infinity();
  for (const auto& s : spec.series)
    for (double v : s.values)
      if (std::isfinite(v)) {
        lo = std::min(lo, v);
        hi = std::max(hi, v);
      }
  // lo is still infinite when there is no finite value at all; 0 to 1 then gives an empty chart a
  // usable scale.
  if (!std::isfinite(lo)) return {0.0, 1.0};
  return {lo, hi};
}

}  // namespace

double ChartPainter::niceStep(double range, int ticks) {
  // Written as a negation so that a NaN range also ends here, before the logarithm.
  if (!(range > 0) || ticks < 1) return 1.0;
  const double raw = range / ticks;
  // Rounds the raw step up to 1, 2, 5 or 10 times a power of ten: range 130 with 4 ticks gives raw
  // 32.5, power 10, f 3.25 and so a step of 50.
  const double power = std::pow(10.0, std::floor(std::log10(raw)));
  const double f = raw / power;
  const double nice = f <= 1 ? 1 : f <= 2 ? 2 : f <= 5 ? 5 : 10;
  return nice * power;
}

ChartWindow ChartPainter::fullWindow(const ChartSpec& spec) {
  if (spec.kind == ChartKind::columns) return {0.0, static_cast<double>(std::max(1, spec.categoryCount))};
  // 24 line points span 0 to 23, while 24 columns need 0 to 24; the lower bound of 1 keeps a
  // single point from giving an empty window.
  return {0.0, static_cast<double>(std::max(1, spec.categoryCount - 1))};
}

ChartPainter::Layout ChartPainter::layout(const ChartSpec& spec, const QRectF& bounds) {
  Layout l;
  QRectF plot = bounds.marginsRemoved(QMarginsF(spec.plotMargin));
  if (!spec.yAxis.title.isEmpty()) plot.setLeft(plot.left() + QFontMetricsF(sized(spec.yAxis.titlePointSize)).height() + 4);
  if (!spec.xAxis.title.isEmpty()) plot.setBottom(plot.bottom() - QFontMetricsF(sized(spec.xAxis.titlePointSize)).height() - 4);
  if (!spec.yAxis.labelsInside) plot.setLeft(plot.left() + kYLabelWidth);
  if (!spec.xAxis.labelsInside) {
    const double rotated = spec.xAxis.labelRotation != 0 ? 78 : kXLabelHeight;
    plot.setBottom(plot.bottom() - rotated);
  }
  plot.setTop(plot.top() + (spec.valueLabel ? 22 : 8));  // room for the top label
  l.plot = plot;

  auto [lo, hi] = dataRange(spec);
  if (spec.yAxis.minimum) lo = std::min(*spec.yAxis.minimum, lo);
  // Columns are drawn from zero, so zero joins the range before the step is chosen: data from 12
  // to 87 with 4 ticks gets step 50 and, without padding, an axis from 0 to 100.
  if (spec.kind == ChartKind::columns) lo = std::min(0.0, lo);
  if (hi <= lo) hi = lo + 1;
  const int ticks = std::max(1, static_cast<int>(plot.height() / 100.0 * spec.yAxis.labelsPer100));
  l.yStep = niceStep(hi - lo, ticks);
  // A fixed minimum is taken as it stands, unrounded, and the grid counts from it: minimum 7 with
  // step 10 gives lines at 7, 17 and 27.
  l.yMin = spec.yAxis.minimum ? *spec.yAxis.minimum : std::floor(lo / l.yStep) * l.yStep;
  l.yMax = std::ceil(hi / l.yStep) * l.yStep;
  if (spec.yAxis.rangePadding || l.yMax == hi || spec.valueLabel) l.yMax += l.yStep;
  // A fixed minimum above the data would otherwise turn the scale over; yOf() divides by this
  // difference and needs it positive.
  if (l.yMax <= l.yMin) l.yMax = l.yMin + l.yStep;
  return l;
}

double ChartPainter::xOf(const ChartSpec&, const Layout& l, const ChartWindow& w, double position) {
  // Positions outside the window map outside the plot rather than being clamped. With window 10 to
  // 20, left 64 and width 500, position 12 lands at 164.
  const double span = std::max(1e-9, w.end - w.start);
  return l.plot.left() + (position - w.start) / span * l.plot.width();
}

double ChartPainter::positionAt(const ChartSpec&, const Layout& l, const ChartWindow& w, double x) {
  const double span = std::max(1e-9, w.end - w.start);
  return w.start + (x - l.plot.left()) / std::max(1.0, l.plot.width()) * span;
}

double ChartPainter::yOf(const Layout& l, double value) {
  return l.plot.bottom() - (value - l.yMin) / (l.yMax - l.yMin) * l.plot.height();
}

QString ChartPainter::formatValue(const ChartAxisSpec& axis, double value) {
  if (axis.labelFormatter) return axis.labelFormatter(value);
  // Repeated adding of yStep can leave a tiny remainder where zero is meant, such as 5.5e-17;
  // rounding to three decimals prints it as 0.
  const double rounded = std::round(value * 1000.0) / 1000.0;
  QString text = QString::number(rounded, 'g', 10);
  QString out = axis.labelFormat;
  return out.replace(QStringLiteral("{value}"), text);
}

void ChartPainter::paint(QPainter& p, const ChartSpec& spec, const QRectF& bounds, const ChartWindow& window) {
  const Layout l = layout(spec, bounds);
  const QRectF& plot = l.plot;
  if (plot.width() < 4 || plot.height() < 4) return;
  p.save();
  p.setRenderHint(QPainter::Antialiasing, true);

  // Value axis: grid and labels.
  p.setFont(sized(spec.yAxis.labelPointSize));
  const QFontMetricsF yfm(p.font(), p.device());
  // The small allowance keeps the top grid line when the summed steps end slightly above yMax.
  for (double v = l.yMin; v <= l.yMax + l.yStep * 1e-6; v += l.yStep) {
    const double y = yOf(l, v);
    if (spec.yAxis.gridLines) {
      p.setPen(QPen(spec.gridColor, 1));
      p.drawLine(QPointF(plot.left(), y), QPointF(plot.right(), y));
    }
    p.setPen(spec.yAxis.labelColor);
    const QString text = formatValue(spec.yAxis, v);
    if (spec.yAxis.labelsInside) {
      p.drawText(QPointF(plot.left() + 4, y - 3), text);
    } else {
      p.drawText(QRectF(plot.left() - kYLabelWidth, y - yfm.height() / 2, kYLabelWidth - 6, yfm.height()),
                 Qt::AlignRight | Qt::AlignVCenter, text);
    }
  }
  if (spec.yAxis.axisLine) {
    p.setPen(QPen(spec.yAxis.labelColor, 1));
    p.drawLine(plot.bottomLeft(), plot.topLeft());
  }

  // Category axis: grid and at most labelsPer100 labels per 100 px.
  const int n = spec.categoryCount;
  const double span = std::max(1e-9, window.end - window.start);
  const bool columns = spec.kind == ChartKind::columns;
  if (n > 0) {
    const int maxLabels = std::max(1, static_cast<int>(plot.width() / 100.0 * spec.xAxis.labelsPer100));
    // A line window of 0 to 23 shows 24 points, one more than its span. With room for 6 labels
    // that makes every fourth category labelled.
    const int visible = std::max(1, static_cast<int>(std::ceil(span)) + (columns ? 0 : 1));
    int step = std::max(1, static_cast<int>(std::ceil(static_cast<double>(visible) / maxLabels)));
    p.setFont(sized(spec.xAxis.labelPointSize));
    const QFontMetricsF xfm(p.font(), p.device());
    // Labels that would collide are spread further apart (rotated ones need their height only).
    if (spec.categoryLabel && spec.xAxis.labelRotation == 0) {
      const double perCategory = plot.width() / span;
      const double widest = xfm.horizontalAdvance(spec.categoryLabel(std::max(0, static_cast<int>(window.start)))) + 12;
      step = std::max(step, static_cast<int>(std::ceil(widest / std::max(1e-9, perCategory))));
    }
    const int first = std::max(0, static_cast<int>(std::floor(window.start)));
    const int last = std::min(n - 1, static_cast<int>(std::ceil(window.end)));
    // Starting from a multiple of step ties labels to the same categories while scrolling: from
    // category 10 with step 4 the loop skips 8 and labels 12, 16, 20.
    for (int i = (first / step) * step; i <= last; i += step) {
      if (i < first) continue;
      const double x = xOf(spec, l, window, columns ? i + 0.5 : i);
      if (x < plot.left() - 0.5 || x > plot.right() + 0.5) continue;
      if (spec.xAxis.gridLines) {
        p.setPen(QPen(spec.gridColor, 1));
        p.drawLine(QPointF(x, plot.top()), QPointF(x, plot.bottom()));
      }
      if (!spec.categoryLabel) continue;
      p.setPen(spec.xAxis.labelColor);
      const QString text = spec.categoryLabel(i);
      if (spec.xAxis.labelRotation != 0) {
        p.save();
        p.translate(x, plot.bottom() + 6);
        p.rotate(spec.xAxis.labelRotation);
        // Ending the text at the rotated origin puts its last character, not its first, under the
        // category.
        p.drawText(QPointF(-xfm.horizontalAdvance(text), xfm.ascent() / 2), text);
        p.restore();
      } else if (spec.xAxis.labelsInside) {
        p.drawText(QPointF(x + 3, plot.bottom() - 4), text);
      } else {
        const double w = xfm.horizontalAdvance(text);
        const double left = std::clamp(x - w / 2, bounds.left(), bounds.right() - w);
        p.drawText(QPointF(left, plot.bottom() + xfm.ascent() + 4), text);
      }
    }
  }

  // Axis titles.
  if (!spec.xAxis.title.isEmpty()) {
    p.setFont(sized(spec.xAxis.titlePointSize, QFont::Medium));
    p.setPen(spec.xAxis.titleColor);
    p.drawText(QRectF(plot.left(), bounds.bottom() - spec.plotMargin.bottom() - QFontMetricsF(p.font()).height() - 2,
                      plot.width(), QFontMetricsF(p.font()).height()),
               Qt::AlignCenter, spec.xAxis.title);
  }
  if (!spec.yAxis.title.isEmpty()) {
    p.setFont(sized(spec.yAxis.titlePointSize, QFont::Medium));
    p.setPen(spec.yAxis.titleColor);
    p.save();
    p.translate(bounds.left() + spec.plotMargin.left() + QFontMetricsF(p.font()).ascent(), plot.center().y());
    p.rotate(-90);
    p.drawText(QRectF(-plot.height() / 2, -QFontMetricsF(p.font()).ascent(), plot.height(),
                      QFontMetricsF(p.font()).height()),
               Qt::AlignCenter, spec.yAxis.title);
    p.restore();
  }

  // Set only now, because axis labels and titles may lie outside the plot; from here on it cuts
  // off columns and line ends beyond the window.
  p.setClipRect(plot.adjusted(-1, -1, 1, 1));
  if (columns) {
    const int count = static_cast<int>(spec.series.size());
    // 600 px over 24 categories give a band of 25 px; a columnWidth of 0.8 leaves a 20 px group,
    // shared as 10 px each by two series.
    const double band = plot.width() / span;
    const double groupWidth = band * spec.columnWidth;
    const double width = count > 0 ? groupWidth / count : groupWidth;
    p.setFont(sized(spec.valueLabelPointSize));
    const QFontMetricsF vfm(p.font(), p.device());
    for (int s = 0; s < count; ++s) {
      const auto& series = spec.series[static_cast<std::size_t>(s)];
      for (std::size_t i = 0; i < series.values.size(); ++i) {
        const double v = series.values[i];
        if (!std::isfinite(v)) continue;
        const double left = xOf(spec, l, window, static_cast<double>(i)) + (band - groupWidth) / 2 + s * width;
        const double top = yOf(l, std::max(v, l.yMin));
        // The base is zero, or yMin when the axis starts above zero. A negative value puts top
        // below bottom on screen, hence the min and abs for the bar.
        const double bottom = yOf(l, std::max(0.0, l.yMin));
        QRectF bar(left, std::min(top, bottom), width, std::abs(bottom - top));
        QPainterPath path;
        const double r = std::min({spec.columnRadius, bar.width() / 2, bar.height() / 2});
        path.addRoundedRect(bar, r, r);
        p.fillPath(path, series.color);
        if (spec.valueLabel) {
          const QString text = spec.valueLabel(v);
          const double tw = vfm.horizontalAdvance(text) + 8;
          QRectF box(bar.center().x() - tw / 2, bar.top() - vfm.height() - 4, tw, vfm.height() + 2);
          if (spec.valueLabelBackground) {
            QPainterPath bg;
            bg.addRoundedRect(box, 3, 3);
            p.fillPath(bg, *spec.valueLabelBackground);
          }
          p.setPen(spec.valueLabelColor);
          p.drawText(box, Qt::AlignCenter, text);
        }
      }
    }
  } else {
    // Lines: exact polylines while points are sparse, else one min/max envelope per pixel column.
    const int first = std::max(0, static_cast<int>(std::floor(window.start)));
    for (const auto& series : spec.series) {
      const int last = std::min(static_cast<int>(series.values.size()) - 1, static_cast<int>(std::ceil(window.end)));
      if (last < first) continue;
      p.setPen(QPen(series.color, series.lineWidth, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
      const int pixels = std::max(1, static_cast<int>(plot.width()));
      QPolygonF line;
      if (last - first + 1 <= 2 * pixels) {
        line.reserve(last - first + 1);
        for (int i = first; i <= last; ++i) {
          const double v = series.values[static_cast<std::size_t>(i)];
          // Non-finite values add no point, so the line joins the neighbours straight across the
          // gap.
          if (std::isfinite(v)) line << QPointF(xOf(spec, l, window, i), yOf(l, v));
        }
      } else {
        line.reserve(2 * pixels + 2);
        int i = first;
        for (int px = 0; px < pixels && i <= last; ++px) {
          // i is not reset between pixel columns, so each value is read once. 86400 values over
          // 600 px are 144 per column, reduced to its lowest and highest.
          const double edge = positionAt(spec, l, window, plot.left() + px + 1);
          double lo = std::numeric_limits<double>::infinity(), hi = -lo;
          int loAt = i, hiAt = i;
          for (; i <= last && i <= edge; ++i) {
            const double v = series.values[static_cast<std::size_t>(i)];
            if (!std::isfinite(v)) continue;
            if (v < lo) { lo = v; loAt = i; }
            if (v > hi) { hi = v; hiAt = i; }
          }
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
      // Set for each series, so one with few points gets antialiasing back after an envelope was
      // drawn.
      p.setRenderHint(QPainter::Antialiasing, !envelope);
      if (envelope) p.setPen(QPen(series.color, series.lineWidth, Qt::SolidLine, Qt::FlatCap, Qt::BevelJoin));
      p.drawPolyline(line);
    }
  }
  p.restore();
}
