#pragma once

#include <functional>
#include <memory>
#include <optional>

#include <QImage>
#include <QWidget>

#include "charts/views/kit/chart_painter.h"
#include "quorvel_async/scheduler.h"

// A chart of the kit as a widget: x-only zoom and pan (wheel, drag, double click, shift-drag
// rectangle, and the programmatic steps), the pointer modes, and rendering into an image.
class ChartView : public QWidget {
  Q_OBJECT
 public:
  explicit ChartView(QWidget* parent = nullptr);

  void setSpec(std::shared_ptr<const ChartSpec> spec);  // keeps the zoom when the category count stays
  const ChartSpec* spec() const { return spec_.get(); }
  void setZoomEnabled(bool on) { zoomEnabled_ = on; }
  bool zoomEnabled() const { return zoomEnabled_; }
  double minimumZoomFactor = 0.01;

  // Zoom factor: the visible part of the full x range (1 = all); position: where it starts (0..1).
  double zoomFactor() const;
  double zoomPosition() const;
  const ChartWindow& window() const { return window_; }
  void zoomIn();
  void zoomOut();
  void panLeft();
  void panRight();
  void resetZoom();
  void setWindow(ChartWindow window, bool notify = true);

  QRectF plotRect() const;
  // The axis and column labels as the widget draws them now.
  std::vector<ChartLabel> labels() const;

  std::function<void(double factor, double position)> onZooming;
  std::function<void(double min, double max, bool isXAxis)> onRangeChanged;

  // The chart alone, transparent where it paints nothing.
  static QImage renderImage(const ChartSpec& spec, QSize size);
  QImage renderImage() const { return spec_ ? renderImage(*spec_, size()) : QImage(); }

  // The pointer readout at widget point `at` (what a tap shows); empty when the mode shows none.
  QString pointerText(QPointF at) const;

  QSize sizeHint() const override { return {800, 300}; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  void zoomAround(double factorChange, double anchor);
  void clampWindow(ChartWindow& w) const;
  void notify();
  int nearestCategory(double x) const;

  std::shared_ptr<const ChartSpec> spec_;
  ChartWindow window_;
  bool zoomEnabled_ = true;
  std::optional<QPointF> pressAt_;
  std::optional<QPointF> dragFrom_;
  ChartWindow dragWindow_;
  std::optional<QPointF> rubberTo_;
  std::optional<QPointF> pointer_;
  quorvel::ScopedTimer hideTimer_;
};
