/*
 * Lets the user pick a sub-range of 0 to 100 with two handles that snap to evenly spaced stops. A
 * press stores the chosen handle in active_, moves report through onChanged, and the release
 * clears active_ and reports through onChangeEnd. dragTo() runs the same sequence in one call.
 */
#include "library_screens/widgets/range_slider.h"

#include "shared_ui/styles/app_colors.h"

#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace {
// The margin exceeds the handle radius, so a handle at 0 or 100 is not cut off at the widget's
// edge.
constexpr int kMargin = 10;
constexpr int kHandle = 8;
}  // namespace

RangeSlider::RangeSlider(Options options, QWidget* parent)
    : QWidget(parent), o_(std::move(options)), start_(o_.start), end_(o_.end) {
  o_.divisions = std::max(1, o_.divisions);
  setMinimumHeight(32);
  setCursor(Qt::PointingHandCursor);
}

// Values are stored as given, without snapping, ordering or callbacks, so the caller passes start
// <= end within 0 to 100.
void RangeSlider::setValues(double start, double end) {
  start_ = start;
  end_ = end;
  update();
}

void RangeSlider::setDivisions(int divisions) {
  o_.divisions = std::max(1, divisions);
  update();
}

double RangeSlider::stopValue(int stop) const { return stop * 100.0 / o_.divisions; }

int RangeSlider::xOf(double value) const {
  const int w = width() - 2 * kMargin;
  return kMargin + static_cast<int>(std::lround(w * value / 100.0));
}

double RangeSlider::valueAt(int x) const {
  const int w = std::max(1, width() - 2 * kMargin);
  const double raw = std::clamp((x - kMargin) * 100.0 / w, 0.0, 100.0);
  // With 4 divisions and a width of 260, x = 85 is 31.25 on the track, rounds to stop 1 and yields
  // 25.
  return stopValue(static_cast<int>(std::lround(raw * o_.divisions / 100.0)));
}

void RangeSlider::moveActive(int x) {
  const double v = valueAt(x);
  if (active_ == 0) {
    start_ = std::min(v, end_);
  } else {
    end_ = std::max(v, start_);
  }
  update();
  if (o_.onChanged) o_.onChanged(start_, end_);
}

void RangeSlider::dragTo(int x) {
  // When both handles coincide the distances tie, and a point to their right must take the end
  // handle, since the start handle cannot move past it.
  active_ = std::abs(x - xOf(start_)) <= std::abs(x - xOf(end_)) && x <= xOf(end_) ? 0 : 1;
  moveActive(x);
  active_ = -1;
  if (o_.onChangeEnd) o_.onChangeEnd(start_, end_);
}

void RangeSlider::mousePressEvent(QMouseEvent* event) {
  const int x = static_cast<int>(event->position().x());
  active_ = std::abs(x - xOf(start_)) <= std::abs(x - xOf(end_)) && x <= xOf(end_) ? 0 : 1;
  moveActive(x);
}

void RangeSlider::mouseMoveEvent(QMouseEvent* event) {
  if (active_ >= 0) moveActive(static_cast<int>(event->position().x()));
}

void RangeSlider::mouseReleaseEvent(QMouseEvent*) {
  if (active_ < 0) return;
  active_ = -1;
  if (o_.onChangeEnd) o_.onChangeEnd(start_, end_);
}

void RangeSlider::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const int cy = height() / 2;
  p.setPen(Qt::NoPen);
  p.setBrush(AppColors::hoverTile);
  p.drawRoundedRect(QRect(kMargin, cy - 2, width() - 2 * kMargin, 4), 2, 2);
  p.setBrush(AppColors::grey);
  for (int k = 0; k <= o_.divisions; ++k) p.drawEllipse(QPoint(xOf(stopValue(k)), cy), 1, 1);
  p.setBrush(AppColors::accent);
  p.drawRoundedRect(QRect(QPoint(xOf(start_), cy - 2), QPoint(xOf(end_), cy + 2)), 2, 2);
  for (double v : {start_, end_}) p.drawEllipse(QPoint(xOf(v), cy), kHandle, kHandle);
}
