/*
 * Keeps a window on the x axis, in category units, and turns wheel, drag, double click and button
 * steps into new windows. Zooming and panning end in setWindow, which clamps, stores, repaints and
 * then tells the callbacks. Drawing is left to ChartPainter, whose layout is recomputed from the
 * current widget rectangle wherever pixels and categories are converted. A press records where a
 * gesture began, moves turn it into a pan or a rubber band, and the release zooms to the band or
 * treats the gesture as a tap that shows the readout.
 */
#include "charts/views/kit/chart_view.h"

#include <algorithm>
#include <cmath>

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QWheelEvent>

ChartView::ChartView(QWidget* parent) : QWidget(parent) {
  setMouseTracking(false);
  // Qt must fill in what lies behind the widget before each paint, as the chart does not cover
  // every pixel.
  setAttribute(Qt::WA_OpaquePaintEvent, false);
}

void ChartView::setSpec(std::shared_ptr<const ChartSpec> spec) {
  // -1 stands for no earlier spec, so the first one set gets the full window.
  const int before = spec_ ? spec_->categoryCount : -1;
  spec_ = std::move(spec);
  // A window kept across a different category count could point outside the new data. Assigning it
  // here bypasses setWindow, so no callback runs.
  if (!spec_ || spec_->categoryCount != before)
    window_ = spec_ ? ChartPainter::fullWindow(*spec_) : ChartWindow{};
  update();
}

QRectF ChartView::plotRect() const {
  if (!spec_) return rect();
  return ChartPainter::layout(*spec_, QRectF(rect()), this).plot;
}

std::vector<ChartLabel> ChartView::labels() const {
  if (!spec_) return {};
  const QRectF bounds(rect());
  // Passing this widget as the device measures label text as it will be drawn here.
  return ChartPainter::labels(*spec_, ChartPainter::layout(*spec_, bounds, this), bounds, window_, this);
}

double ChartView::zoomFactor() const {
  if (!spec_) return 1.0;
  const ChartWindow full = ChartPainter::fullWindow(*spec_);
  // With a full range of 0..100 and a window of 20..45 this gives 0.25. The 1e-9 floor keeps the
  // division finite when the full range has no width.
  return std::clamp((window_.end - window_.start) / std::max(1e-9, full.end - full.start), 0.0, 1.0);
}

double ChartView::zoomPosition() const {
  if (!spec_) return 0.0;
  const ChartWindow full = ChartPainter::fullWindow(*spec_);
  return std::clamp((window_.start - full.start) / std::max(1e-9, full.end - full.start), 0.0, 1.0);
}

// Needs a spec, which it dereferences unchecked. The span is settled first because the highest
// allowed start depends on it. A request for -10..20 within 0..100 keeps its span of 30 and
// becomes 0..30, so a pan stops at the edge without changing the zoom.
void ChartView::clampWindow(ChartWindow& w) const {
  const ChartWindow full = ChartPainter::fullWindow(*spec_);
  const double fullSpan = full.end - full.start;
  double span = std::clamp(w.end - w.start, fullSpan * minimumZoomFactor, fullSpan);
  double start = std::clamp(w.start, full.start, full.end - span);
  w = {start, start + span};
}

// The callbacks run even when clamping leaves the window as it was. A handler that sets the window
// of this same view should pass false, or the two would keep calling each other.
void ChartView::setWindow(ChartWindow window, bool notifyListeners) {
  if (!spec_) return;
  clampWindow(window);
  window_ = window;
  update();
  if (notifyListeners) notify();
}

void ChartView::notify() {
  if (onZooming) onZooming(zoomFactor(), zoomPosition());
  if (onRangeChanged && spec_) {
    onRangeChanged(window_.start, window_.end, true);
    // The layout does not depend on the window, so zooming along x leaves the reported y limits
    // unchanged.
    const auto l = ChartPainter::layout(*spec_, QRectF(rect()), this);
    onRangeChanged(l.yMin, l.yMax, false);
  }
}

void ChartView::zoomAround(double factorChange, double anchor) {
  if (!spec_) return;
  const double span = (window_.end - window_.start) * factorChange;
  // The anchor keeps its relative place in the window, so the category under the pointer stays
  // put. For a window of 0..100, anchor 25 and factor 0.8, the ratio is 0.25 and the result is
  // 5..85, with 25 still a quarter of the way in.
  const double ratio = (anchor - window_.start) / std::max(1e-9, window_.end - window_.start);
  setWindow({anchor - span * ratio, anchor - span * ratio + span});
}

// One step of the buttons: a tenth of the full range, centred.
void ChartView::zoomIn() {
  if (!spec_) return;
  const ChartWindow full = ChartPainter::fullWindow(*spec_);
  const double fullSpan = full.end - full.start;
  // The step is taken from the full range, not from the visible span: with 0..100 in full, 20..70
  // goes from factor 0.5 to 0.4 and becomes 25..65.
  const double factor = std::max(minimumZoomFactor, zoomFactor() - 0.1);
  const double centre = (window_.start + window_.end) / 2;
  setWindow({centre - factor * fullSpan / 2, centre + factor * fullSpan / 2});
}

void ChartView::zoomOut() {
  if (!spec_) return;
  const ChartWindow full = ChartPainter::fullWindow(*spec_);
  const double fullSpan = full.end - full.start;
  // Near an edge the centre is not kept, because setWindow moves the result back inside: 0..50 of
  // 0..100 asks for -5..55 and ends as 0..60.
  const double factor = std::min(1.0, zoomFactor() + 0.1);
  const double centre = (window_.start + window_.end) / 2;
  setWindow({centre - factor * fullSpan / 2, centre + factor * fullSpan / 2});
}

void ChartView::panLeft() {
  // A tenth of what is visible, so steps get finer as the zoom grows. Without a spec, setWindow
  // ignores the request.
  const double step = (window_.end - window_.start) * 0.1;
  setWindow({window_.start - step, window_.end - step});
}

void ChartView::panRight() {
  const double step = (window_.end - window_.start) * 0.1;
  setWindow({window_.start + step, window_.end + step});
}

void ChartView::resetZoom() {
  if (!spec_) return;
  setWindow(ChartPainter::fullWindow(*spec_));
}

// Draws the full range whatever zoom a widget has, with one image pixel per logical unit. The fill
// is needed because a new QImage holds uninitialised pixels.
QImage ChartView::renderImage(const ChartSpec& spec, QSize size) {
  QImage image(size, QImage::Format_ARGB32_Premultiplied);
  image.setDevicePixelRatio(1.0);
  image.fill(Qt::transparent);
  QPainter p(&image);
  ChartPainter::paint(p, spec, QRectF(QPointF(0, 0), QSizeF(size)), ChartPainter::fullWindow(spec));
  return image;
}

int ChartView::nearestCategory(double x) const {
  const auto l = ChartPainter::layout(*spec_, QRectF(rect()), this);
  double pos = ChartPainter::positionAt(*spec_, l, window_, x);
  // Column i is centred on i + 0.5, so the half is taken off before rounding. Position 3.7 gives
  // column 3, but point 4 on a line chart.
  if (spec_->kind == ChartKind::columns) pos -= 0.5;
  // Pointers left or right of the plot get the first or last category. With no categories the
  // result is 0, which is not a usable index, so callers must rule that case out.
  return std::clamp(static_cast<int>(std::lround(pos)), 0, std::max(0, spec_->categoryCount - 1));
}

QString ChartView::pointerText(QPointF at) const {
  if (!spec_ || spec_->categoryCount == 0) return {};
  const int i = nearestCategory(at.x());
  const QString category = spec_->categoryLabel ? spec_->categoryLabel(i) : QString::number(i);
  // A series may have fewer values than there are categories; its gap reads as a dash.
  const auto value = [&](const ChartSeriesSpec& s) {
    return static_cast<std::size_t>(i) < s.values.size()
               ? QString::number(s.values[static_cast<std::size_t>(i)], 'f', spec_->valueDecimals)
               : QStringLiteral("-");
  };
  switch (spec_->pointer) {
    case ChartPointerMode::tooltip: {
      // The series whose point lies nearest to the pointer.
      const auto l = ChartPainter::layout(*spec_, QRectF(rect()), this);
      const ChartSeriesSpec* best = nullptr;
      double distance = 1e18;
      for (const auto& s : spec_->series) {
        if (static_cast<std::size_t>(i) >= s.values.size()) continue;
        // Only the vertical distance counts, since the candidates share one category. On a tie the
        // earlier series wins.
        const double d = std::abs(ChartPainter::yOf(l, s.values[static_cast<std::size_t>(i)]) - at.y());
        if (d < distance) {
          distance = d;
          best = &s;
        }
      }
      if (!best) return {};
      return best->name + QLatin1Char('\n') + category + QStringLiteral(" : ") + value(*best);
    }
    case ChartPointerMode::trackBall: {
      QString text = category;
      for (const auto& s : spec_->series)
        text += QLatin1Char('\n') + s.name + QStringLiteral(" : ") + value(s);
      return text;
    }
    case ChartPointerMode::crossHair:
    // The cross hair has no text; paintEvent draws its lines and returns before asking for any.
    case ChartPointerMode::none:
      break;
  }
  return {};
}

void ChartView::paintEvent(QPaintEvent*) {
  if (!spec_) return;
  QPainter p(this);
  ChartPainter::paint(p, *spec_, QRectF(rect()), window_);
  const auto l = ChartPainter::layout(*spec_, QRectF(rect()), this);
  if (rubberTo_ && pressAt_) {
    // Ordering the two x values lets the band be dragged either way. It spans the plot's height
    // because only x is zoomed.
    QRectF band(QPointF(std::min(pressAt_->x(), rubberTo_->x()), l.plot.top()),
                QPointF(std::max(pressAt_->x(), rubberTo_->x()), l.plot.bottom()));
    p.fillRect(band, QColor(0xEB, 0x6E, 0x2A, 0x40));
  }
  if (!pointer_) return;
  const QPointF at = *pointer_;
  p.setRenderHint(QPainter::Antialiasing, true);
  if (spec_->pointer == ChartPointerMode::crossHair) {
    p.setPen(QPen(QColor(0xEB, 0x6E, 0x2A), 0.5));
    p.drawLine(QPointF(l.plot.left(), at.y()), QPointF(l.plot.right(), at.y()));
    p.drawLine(QPointF(at.x(), l.plot.top()), QPointF(at.x(), l.plot.bottom()));
    return;
  }
  const QString text = pointerText(at);
  if (text.isEmpty()) return;
  const int i = nearestCategory(at.x());
  // The readout snaps to the category rather than the pointer: to the middle of a column or to the
  // point of a line.
  const double x = ChartPainter::xOf(*spec_, l, window_, spec_->kind == ChartKind::columns ? i + 0.5 : i);
  if (spec_->pointer == ChartPointerMode::trackBall) {
    p.setPen(QPen(QColor(0xD2, 0xD2, 0xD2), 1));
    p.drawLine(QPointF(x, l.plot.top()), QPointF(x, l.plot.bottom()));
    if (spec_->trackBallMarkers) {
      for (const auto& s : spec_->series) {
        if (static_cast<std::size_t>(i) >= s.values.size()) continue;
        p.setBrush(s.color);
        p.setPen(QPen(Qt::white, 1));
        p.drawEllipse(QPointF(x, ChartPainter::yOf(l, s.values[static_cast<std::size_t>(i)])), 4, 4);
      }
    }
  }
  QFont f;
  f.setPointSize(10);
  p.setFont(f);
  // The padding of 8 and 6 added here is taken off again when the text is drawn.
  const QRectF textRect = p.boundingRect(QRectF(0, 0, 400, 400), Qt::AlignLeft, text).adjusted(-8, -6, 8, 6);
  QRectF box(QPointF(x + 12, at.y() - textRect.height() / 2), textRect.size());
  // Without room on the right, the box flips to the left of the category.
  if (box.right() > width()) box.moveRight(x - 12);
  // The inner max keeps the clamp limits in order when the box is taller than the widget; it then
  // starts at the top.
  box.moveTop(std::clamp(box.top(), 0.0, std::max(0.0, height() - box.height())));
  QPainterPath path;
  path.addRoundedRect(box, 4, 4);
  p.fillPath(path, QColor(0x3E, 0x3E, 0x3E, 0xF0));
  p.setPen(Qt::white);
  p.drawText(box.adjusted(8, 6, -8, -6), Qt::AlignLeft, text);
}

void ChartView::wheelEvent(QWheelEvent* event) {
  if (!zoomEnabled_ || !spec_) return;
  const auto l = ChartPainter::layout(*spec_, QRectF(rect()), this);
  const double anchor = ChartPainter::positionAt(*spec_, l, window_, event->position().x());
  // The factors are reciprocal, so one notch in and one out restore the window unless a limit was
  // hit.
  zoomAround(event->angleDelta().y() > 0 ? 0.8 : 1.25, anchor);
  event->accept();
}

void ChartView::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  // Recorded even with zoom off, because taps need it too.
  pressAt_ = event->position();
  if (zoomEnabled_ && !(event->modifiers() & Qt::ShiftModifier)) {
    dragFrom_ = event->position();
    // Panning works from this snapshot, not from the last move, so rounding and clamping do not
    // add up during a drag.
    dragWindow_ = window_;
  }
}

void ChartView::mouseMoveEvent(QMouseEvent* event) {
  if (!spec_ || !pressAt_) return;
  // Tested before panning, so pressing Shift during a drag switches to a band that starts at the
  // press point.
  if (zoomEnabled_ && (event->modifiers() & Qt::ShiftModifier)) {
    rubberTo_ = event->position();
    update();
    return;
  }
  if (dragFrom_) {
    const auto l = ChartPainter::layout(*spec_, QRectF(rect()), this);
    const double perPixel = (dragWindow_.end - dragWindow_.start) / std::max(1.0, l.plot.width());
    // Dragging right shows earlier categories: with 20..70 across 500 pixels, 100 pixels to the
    // right shift the window by -10 to 10..60.
    const double shift = (dragFrom_->x() - event->position().x()) * perPixel;
    setWindow({dragWindow_.start + shift, dragWindow_.end + shift});
  }
}

void ChartView::mouseReleaseEvent(QMouseEvent* event) {
  if (!pressAt_) return;
  const QPointF from = *pressAt_;
  pressAt_.reset();
  dragFrom_.reset();
  if (rubberTo_ && spec_) {
    const auto l = ChartPainter::layout(*spec_, QRectF(rect()), this);
    // Both ends must be converted before setWindow changes the window they are measured against.
    const double a = ChartPainter::positionAt(*spec_, l, window_, std::min(from.x(), rubberTo_->x()));
    const double b = ChartPainter::positionAt(*spec_, l, window_, std::max(from.x(), rubberTo_->x()));
    rubberTo_.reset();
    if (b > a) setWindow({a, b});
    update();
    return;
  }
  // A tap: the pointer mode shows its readout.
  if (QLineF(from, event->position()).length() < 4 && spec_ && spec_->pointer != ChartPointerMode::none) {
    pointer_ = event->position();
    update();
    if (spec_->tooltipDisplayMs > 0) {
      // The QPointer becomes null when the widget is destroyed, so a late timer does nothing.
      QPointer<ChartView> self(this);
      hideTimer_ = quorvel::Scheduler::instance().singleShot(spec_->tooltipDisplayMs, [self] {
        if (self) {
          self->pointer_.reset();
          self->update();
        }
      });
    }
  }
}

// This does not set pressAt_, so the release that follows a double click returns at once and is
// not taken for a tap.
void ChartView::mouseDoubleClickEvent(QMouseEvent* event) {
  if (!zoomEnabled_ || !spec_) return;
  const auto l = ChartPainter::layout(*spec_, QRectF(rect()), this);
  zoomAround(0.5, ChartPainter::positionAt(*spec_, l, window_, event->position().x()));
}

void ChartView::leaveEvent(QEvent*) {
  // A readout with a display time disappears on leaving, without waiting for its timer.
  if (pointer_ && spec_ && spec_->tooltipDisplayMs == 0) return;  // asked to stay shown
  pointer_.reset();
  update();
}
