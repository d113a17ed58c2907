#pragma once

#include <QSlider>
#include <QWidget>
#include <functional>

// The instrument's display brightness between a dim and a bright sun. The value is reported once,
// when the user lets go of the thumb; a new input does not move a slider already on screen.
class CustomBrightnessSlider : public QWidget {
  Q_OBJECT
 public:
  CustomBrightnessSlider(int value, std::function<void(double)> onChanged, QWidget* parent = nullptr);

  double shownValue() const { return _value; }
  QSlider* slider() const { return slider_; }

 private:
  class Track;
  double _value;
  std::function<void(double)> onChanged_;
  QSlider* slider_;
};
