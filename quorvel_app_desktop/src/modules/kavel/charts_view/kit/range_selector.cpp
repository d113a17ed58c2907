/*
 * Draws a two-thumb range over a horizontal track and lets the mouse move either end or the whole
 * span. xOf turns values into pixels and valueAt turns them back, using the same bounds and track.
 * A press decides what is grabbed, moves change start_ and end_, and the release ends the drag.
 * Drags reach onChanged through a delayed call, while setValues alone just repaints. Bounds have
 * to be set before values, because setValues clamps to the bounds in force at that moment.
 */
#include "modules/kavel/charts_view/kit/range_selector.h"

#include <algorithm>
#include <cmath>

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>

namespace {
const QColor kActive(0x28, 0xAF, 0xB0);
const QColor kShade(0x16, 0x16, 0x16, 77);  // 30 %
constexpr double kThumb = 9;
}  // namespace

RangeSelector::RangeSelector(QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_TranslucentBackground);
  setMouseTracking(false);
}

void RangeSelector::setBounds(double min, double max) {
  min_ = min;
  max_ = std::max(min, max);
  update();
}

// Takes the pair in either order, so (40, 20) is stored as 20 to 40.
void RangeSelector::setValues(std::pair<double, double> values) {
  start_ = std::clamp(std::min(values.first, values.second), min_, max_);
  end_ = std::clamp(std::max(values.first, values.second), min_, max_);
  update();
}

void RangeSelector::setTrack(double left, double right) {
  trackLeft_ = left;
  trackRight_ = right;
  update();
}

// Uses the full widget width until a track with right above left is set. With bounds 0 to 100 and
// a track from 50 to 250, the value 25 lands at 50 + 0.25 * 200 = 100. The tiny minimum divisor
// keeps equal bounds from dividing by zero.
double RangeSelector::xOf(double v) const {
  const double left = trackRight_ > trackLeft_ ? trackLeft_ : 0;
  const double right = trackRight_ > trackLeft_ ? trackRight_ : width();
  return left + (v - min_) / std::max(1e-9, max_ - min_) * (right - left);
}

double RangeSelector::valueAt(double x) const {
  const double left = trackRight_ > trackLeft_ ? trackLeft_ : 0;
  const double right = trackRight_ > trackLeft_ ? trackRight_ : width();
  return min_ + (x - left) / std::max(1.0, right - left) * (max_ - min_);
}

void RangeSelector::scheduleReport() {
  // The values are read when the timer fires, so the listener gets the latest ones. The QPointer
  // turns null if the widget is destroyed first, and the call then does nothing.
  QPointer<RangeSelector> self(this);
  report_ = quorvel::Scheduler::instance().singleShot(reportDelayMs, [self] {
    if (self && self->onChanged) self->onChanged({self->start_, self->end_});
  });
}

void RangeSelector::dragTo(std::pair<double, double> values) {
  setValues({std::round(values.first), std::round(values.second)});
  scheduleReport();
}

void RangeSelector::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing, true);
  const double a = xOf(start_), b = xOf(end_);
  const double left = xOf(min_), right = xOf(max_);
  p.fillRect(QRectF(QPointF(left, 0), QPointF(a, height())), kShade);
  p.fillRect(QRectF(QPointF(b, 0), QPointF(right, height())), kShade);
  p.setPen(QPen(kActive, 2));
  p.drawLine(QPointF(a, 0), QPointF(a, height()));
  p.drawLine(QPointF(b, 0), QPointF(b, height()));
  QFont f;
  f.setPointSize(9);
  p.setFont(f);
  for (const auto& [x, v] : {std::pair{a, start_}, std::pair{b, end_}}) {
    p.setBrush(kActive);
    // Set again for each thumb, because drawing a label leaves a different white pen behind.
    p.setPen(QPen(Qt::white, 1.5));
    p.drawEllipse(QPointF(x, height() / 2.0), kThumb, kThumb);
    if (thumbLabel) {
      const QString text = thumbLabel(v);
      const QRectF box = p.boundingRect(QRectF(0, 0, 200, 40), Qt::AlignCenter, text).adjusted(-6, -3, 6, 3);
      QRectF placed(QPointF(x - box.width() / 2, height() / 2.0 - kThumb - box.height() - 4), box.size());
      QPainterPath path;
      path.addRoundedRect(placed, 3, 3);
      p.fillPath(path, kActive);
      p.setPen(Qt::white);
      p.drawText(placed, Qt::AlignCenter, text);
    }
  }
}

void RangeSelector::mousePressEvent(QMouseEvent* event) {
  const double x = event->position().x();
  const double a = xOf(start_), b = xOf(end_);
  // A thumb can be caught up to 11 pixels from its centre. The start is tested first, so it wins
  // where the two overlap.
  if (std::abs(x - a) <= kThumb + 2) {
    grab_ = Grab::start;
  } else if (std::abs(x - b) <= kThumb + 2) {
    grab_ = Grab::end;
  } else if (x > a && x < b) {
    grab_ = Grab::region;
    grabOffset_ = valueAt(x) - start_;
  } else {
    grab_ = Grab::none;
  }
}

void RangeSelector::mouseMoveEvent(QMouseEvent* event) {
  if (grab_ == Grab::none) return;
  const double v = std::round(std::clamp(valueAt(event->position().x()), min_, max_));
  if (grab_ == Grab::start) {
    start_ = std::min(v, end_);
  } else if (grab_ == Grab::end) {
    end_ = std::max(v, start_);
  } else {
    // The span stays fixed while the start moves. With 20 to 40 grabbed at 25 the offset is 5, so
    // a pointer at 50 gives 45 to 65; with a maximum of 60 the start stops at 40.
    const double span = end_ - start_;
    start_ = std::clamp(std::round(valueAt(event->position().x()) - grabOffset_), min_, max_ - span);
    end_ = start_ + span;
  }
  update();
  scheduleReport();
}

void RangeSelector::mouseReleaseEvent(QMouseEvent*) { grab_ = Grab::none; }
