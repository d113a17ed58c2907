#pragma once

#include <QColor>
#include <QWidget>

#include <functional>
#include <optional>

class QVariantAnimation;

// The on/off switch. Its own flag and colours are fixed when first needed; a press flips the flag and
// reports it, and the knob moves when the caller redraws the toggle (refresh).
class CustomToggleComponent : public QWidget {
  Q_OBJECT
 public:
  struct Options {
    bool value = false;
    bool isEnable = true;
    bool showThemeIcon = false;
    std::function<void(bool)> onChanged;
    int circleSize = 13;
    QColor inactiveCircleColor = Qt::white;
    QColor activeCircleColor = Qt::white;
    QColor inactiveFillColor = QColor(0x3E, 0x3E, 0x3E);
    QColor activeFillColor = QColor(0xEB, 0x6E, 0x2A);
    QColor activeBorderColor = QColor(0xF6, 0x8B, 0x51);
    QColor inactiveBorderColor = QColor(0x82, 0x82, 0x82);
    int width = 46;
    int height = 22;
  };
  explicit CustomToggleComponent(Options options, QWidget* parent = nullptr);

  // The caller's redraw with its current inputs.
  void refresh(bool value, bool isEnable);

  bool stateValue() const { return value_; }
  bool shownValue() const { return shown_; }
  QColor borderColor() const;
  QColor fillColor() const;
  QColor circleColor() const;
  QString themeIcon() const;

  QSize sizeHint() const override { return {o_.width, o_.height}; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  void fixColours();

  Options o_;
  bool value_;
  bool shown_;
  bool coloursFixed_ = false;
  double knob_ = 0.0;  // 0 left, 1 right
  QVariantAnimation* anim_ = nullptr;
};
