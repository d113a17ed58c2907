#pragma once

#include <QWidget>

#include <functional>
#include <utility>

// A two-handled slider over 0..100 with a fixed number of divisions; a handle snaps to its stops.
class RangeSlider : public QWidget {
  Q_OBJECT
 public:
  struct Options {
    int divisions = 2;
    double start = 0.0;
    double end = 100.0;
    std::function<void(double, double)> onChanged;    // while a handle moves
    std::function<void(double, double)> onChangeEnd;  // when the drag ends
  };
  explicit RangeSlider(Options options, QWidget* parent = nullptr);

  std::pair<double, double> values() const { return {start_, end_}; }
  void setValues(double start, double end);
  // The value of a stop: k * 100 / divisions.
  double stopValue(int stop) const;
  int divisions() const { return o_.divisions; }
  void setDivisions(int divisions);
  // Moves the nearer handle to the stop under x, as a drag would, and ends the drag.
  void dragTo(int x);
  QSize sizeHint() const override { return {260, 32}; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  int xOf(double value) const;
  double valueAt(int x) const;
  void moveActive(int x);

  Options o_;
  double start_;
  double end_;
  int active_ = -1;  // 0 start handle, 1 end handle
};
