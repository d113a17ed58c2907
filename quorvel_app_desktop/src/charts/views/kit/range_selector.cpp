/*
 * Draws a strip with two thumbs, shades what lies outside them, and lets the user drag either
 * thumb or the stretch between. Painting and hit testing share one value-to-pixel mapping, and
 * dragging uses its inverse. Drags change the values at once but report them after a delay, while
 * setValues only repaints. Set the bounds before the values, which are clamped to the bounds of
 * that moment.
 */
#include "charts/views/kit/range_selector.h"

#include <algorithm>
#include <cmath>

#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>

namespace {
const QColor kActive(0x28, 0xAF, 0xB0);
const QColor kShade(0x16, 0x16, 0x16, 77);  // 30 %
// Thumb radius in pixels; the hit test and the label position build on it.
constexpr double kThumb = 9;
}  // namespace

RangeSelector::RangeSelector(QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_TranslucentBackground);
  setMouseTracking(false);
}

void RangeSelector::setBounds(double min, double max) {
  min_ = min;
  // Never below min, since the clamps elsewhere need ordered limits.
  max_ = std::max(min, max);
  update();
}

// Takes the pair in either order: {80, 20} within 0..100 selects 20..80. It schedules no report,
// so a listener may feed values back without starting a loop.
void RangeSelector::setValues(std::pair<double, double> values) {
  start_ = std::clamp(std::min(values.first, values.second), min_, max_);
  end_ = std::clamp(std::max(values.first, values.second), min_, max_);
  update();
}

// Pixel ends of the track. If right is not beyond left, the mappings use the whole widget width.
void RangeSelector::setTrack(double left, double right) {
  trackLeft_ = left;
  trackRight_ = right;
  update();
}

double RangeSelector::xOf(double v) const {
  const double left = trackRight_ > trackLeft_ ? trackLeft_ : 0;
  const double right = trackRight_ > trackLeft_ ? trackRight_ : width();
  // With a track of 50..250 and bounds of 0..100, value 25 lands on pixel 100. Equal bounds put
  // their single value at the left end.
  return left + (v - min_) / std::max(1e-9, max_ - min_) * (right - left);
}

// Inverse of xOf. It does not clamp, so a pixel beyond the track gives a value beyond the bounds
// and the caller must limit it.
double RangeSelector::valueAt(double x) const {
  const double left = trackRight_ > trackLeft_ ? trackLeft_ : 0;
  const double right = trackRight_ > trackLeft_ ? trackRight_ : width();
  return min_ + (x - left) / std::max(1.0, right - left) * (max_ - min_);
}

void RangeSelector::scheduleReport() {
  QPointer<RangeSelector> self(this);
  report_ = quorvel::Scheduler::instance().singleShot(reportDelayMs, [self] {
    // The values are read when the timer fires, so the listener gets the latest pair and not the
    // one current at scheduling.
    if (self && self->onChanged) self->onChanged({self->start_, self->end_});
  });
}

void RangeSelector::dragTo(std::pair<double, double> values) {
  setValues({std::round(values.first), std::round(values.second)});
  scheduleReport();
}

QFont RangeSelector::labelFont() const {
  QFont f;
  f.setPointSize(9);
  return f;
}

std::pair<QRectF, QRectF> RangeSelector::thumbLabelRects() const {
  if (!thumbLabel) return {};
  const QFontMetricsF fm(labelFont(), this);
  const auto boxAt = [&](double x, double v) {
    const QString text = thumbLabel(v);
    const QSizeF size(fm.horizontalAdvance(text) + 12, fm.height() + 6);
    return QRectF(QPointF(x - size.width() / 2, height() / 2.0 - kThumb - size.height() - 4), size);
  };
  QRectF a = boxAt(xOf(start_), start_);
  QRectF b = boxAt(xOf(end_), end_);
  // Each inside the widget; two thumbs close together: the labels side by side about the middle.
  constexpr double kGap = 4;
  const double w = width();
  for (QRectF* box : {&a, &b}) {
    if (box->left() < 0) box->moveLeft(0);
    if (box->right() > w) box->moveRight(w);
  }
  // Labels of 40 pixels each about a middle of 100 take 84 with the gap, so they sit at 58..98 and
  // 102..142.
  if (a.right() + kGap > b.left()) {
    const double total = a.width() + kGap + b.width();
    const double middle = (xOf(start_) + xOf(end_)) / 2;
    // If the pair is wider than the widget, the inner max keeps the limits ordered and the pair
    // starts at 0.
    const double left = std::clamp(middle - total / 2, 0.0, std::max(0.0, w - total));
    a.moveLeft(left);
    b.moveLeft(left + a.width() + kGap);
  }
  // Both boxes share one font and height, so testing the first is enough.
  if (a.top() < 0) {
    a.moveTop(0);
    b.moveTop(0);
  }
  return {a, b};
}

void RangeSelector::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing, true);
  const double a = xOf(start_), b = xOf(end_);
  // Shading ends at the track's ends, not at the widget's edges.
  const double left = xOf(min_), right = xOf(max_);
  p.fillRect(QRectF(QPointF(left, 0), QPointF(a, height())), kShade);
  p.fillRect(QRectF(QPointF(b, 0), QPointF(right, height())), kShade);
  p.setPen(QPen(kActive, 2));
  p.drawLine(QPointF(a, 0), QPointF(a, height()));
  p.drawLine(QPointF(b, 0), QPointF(b, height()));
  p.setFont(labelFont());
  for (double x : {a, b}) {
    p.setBrush(kActive);
    p.setPen(QPen(Qt::white, 1.5));
    p.drawEllipse(QPointF(x, height() / 2.0), kThumb, kThumb);
  }
  if (thumbLabel) {
    const auto [first, second] = thumbLabelRects();
    for (const auto& [box, v] : {std::pair{first, start_}, std::pair{second, end_}}) {
      QPainterPath path;
      path.addRoundedRect(box, 3, 3);
      p.fillPath(path, kActive);
      p.setPen(Qt::white);
      p.drawText(box, Qt::AlignCenter, thumbLabel(v));
    }
  }
}

void RangeSelector::mousePressEvent(QMouseEvent* event) {
  const double x = event->position().x();
  const double a = xOf(start_), b = xOf(end_);
  if (std::abs(x - a) <= kThumb + 2) {
    grab_ = Grab::start;
  } else if (std::abs(x - b) <= kThumb + 2) {
    grab_ = Grab::end;
  } else if (x > a && x < b) {
    grab_ = Grab::region;
    // Remembers where in the stretch it was grabbed, so it does not jump to the pointer. Grabbed
    // at 45 with start 30, the offset is 15; moving to 52.4 then gives start 37.
    grabOffset_ = valueAt(x) - start_;
  } else {
    grab_ = Grab::none;
  }
}

void RangeSelector::mouseMoveEvent(QMouseEvent* event) {
  if (grab_ == Grab::none) return;
  const double v = std::round(std::clamp(valueAt(event->position().x()), min_, max_));
  if (grab_ == Grab::start) {
    // A thumb stops at the other one instead of crossing it.
    start_ = std::min(v, end_);
  } else if (grab_ == Grab::end) {
    end_ = std::max(v, start_);
  } else {
    const double span = end_ - start_;
    // The upper limit preserves the width: a span of 20 within 0..100 stops at start 80.
    start_ = std::clamp(std::round(valueAt(event->position().x()) - grabOffset_), min_, max_ - span);
    end_ = start_ + span;
  }
  update();
  scheduleReport();
}

// A report still pending is left to fire after the release.
void RangeSelector::mouseReleaseEvent(QMouseEvent*) { grab_ = Grab::none; }
