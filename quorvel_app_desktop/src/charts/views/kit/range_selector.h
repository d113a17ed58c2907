#pragma once

#include <functional>
#include <utility>

#include <QWidget>

#include "quorvel_async/scheduler.h"

// A span selector laid over a chart: two thumbs and the region between them can be dragged; values
// step by whole units; a change is reported once the drag has rested for the report delay.
class RangeSelector : public QWidget {
  Q_OBJECT
 public:
  explicit RangeSelector(QWidget* parent = nullptr);

  void setBounds(double min, double max);
  void setValues(std::pair<double, double> values);
  std::pair<double, double> values() const { return {start_, end_}; }
  double minimum() const { return min_; }
  double maximum() const { return max_; }
  // The horizontal band of the widget that maps to the bounds (the chart's plot area).
  void setTrack(double left, double right);

  int reportDelayMs = 100;
  std::function<QString(double)> thumbLabel;
  std::function<void(std::pair<double, double>)> onChanged;

  // Where the two thumbs' labels are drawn: inside the widget and apart from each other.
  std::pair<QRectF, QRectF> thumbLabelRects() const;

  // For tests and keyboard-free use: what a drag to these values would do.
  void dragTo(std::pair<double, double> values);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  enum class Grab { none, start, end, region };
  QFont labelFont() const;
  double xOf(double v) const;
  double valueAt(double x) const;
  void scheduleReport();

  double min_ = 0, max_ = 1, start_ = 0, end_ = 1;
  double trackLeft_ = 0, trackRight_ = -1;
  Grab grab_ = Grab::none;
  double grabOffset_ = 0;
  quorvel::ScopedTimer report_;
};
