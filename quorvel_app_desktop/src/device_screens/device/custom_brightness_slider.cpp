/*
 * Shows and edits a brightness from 0 to 100. The nested Track handles the mouse itself: press,
 * drag and release each turn the pointer position into a value, which move() stores in the owner's
 * _value. Painting reads that same field, so the thumb follows the drag before the callback has
 * heard of it.
 */
#include "device_screens/device/custom_brightness_slider.h"

#include "shared_ui/helpers/icon_pixmap.h"
#include "shared_ui/styles/app_colors.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>

// A track that takes the value under the pointer on a press and reports only at the release.
class CustomBrightnessSlider::Track : public QSlider {
 public:
  Track(CustomBrightnessSlider* owner) : QSlider(Qt::Horizontal, owner), owner_(owner) {
    setRange(0, 100);
    setSingleStep(1);
    setPageStep(1);
    setFixedHeight(26);
    // At this width the thumb travels 120 - 20 = 100 pixels, one for each step of the range.
    setMinimumWidth(120);
  }

 protected:
  // The thumb's centre runs from kRadius to width - kRadius. In a track 120 wide, x = 60 gives 50,
  // while x = 5 and x = 115 are clamped to 0 and 100.
  int valueAt(int x) const {
    const int span = width() - 2 * kRadius;
    return QStyle::sliderValueFromPosition(minimum(), maximum(), std::clamp(x - kRadius, 0, span), span);
  }
  void mousePressEvent(QMouseEvent* event) override {
    if (event->button() != Qt::LeftButton) return;
    pressed_ = true;
    move(valueAt(event->position().toPoint().x()));
  }
  void mouseMoveEvent(QMouseEvent* event) override {
    if (pressed_) move(valueAt(event->position().toPoint().x()));
  }
  void mouseReleaseEvent(QMouseEvent* event) override {
    // A release counts only after a left press that this track took itself.
    if (!pressed_ || event->button() != Qt::LeftButton) return;
    pressed_ = false;
    move(valueAt(event->position().toPoint().x()));
    if (owner_->onChanged_) owner_->onChanged_(owner_->_value);
  }
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const int span = width() - 2 * kRadius;
    // The inverse of valueAt: value 50 in a track 120 wide puts the centre at 10 + 50 = 60.
    const qreal x = kRadius + span * owner_->_value / 100.0;
    const qreal mid = height() / 2.0;
    p.setPen(Qt::NoPen);
    p.setBrush(AppColors::lightGrey);
    p.drawRoundedRect(QRectF(kRadius, mid - 5, span, 10), 5, 5);
    p.setBrush(AppColors::accent);
    p.drawRoundedRect(QRectF(kRadius, mid - 5, x - kRadius, 10), 5, 5);
    // The thumb is raised further while it is held.
    const int lift = pressed_ ? 6 : 3;
    p.setBrush(QColor(0, 0, 0, 80));
    p.drawEllipse(QPointF(x, mid + lift / 2.0), kRadius, kRadius);
    p.setBrush(Qt::white);
    p.drawEllipse(QPointF(x, mid), kRadius, kRadius);
  }

 private:
  void move(int v) {
    owner_->_value = v;
    {
      // Keeps the base slider in step without sending valueChanged for each pixel of a drag.
      const QSignalBlocker block(this);
      setValue(v);
    }
    update();
  }
  static constexpr int kRadius = 10;
  CustomBrightnessSlider* owner_;
  bool pressed_ = false;
};

CustomBrightnessSlider::CustomBrightnessSlider(int value, std::function<void(double)> onChanged,
                                               QWidget* parent)
    : QWidget(parent), _value(static_cast<double>(value)), onChanged_(std::move(onChanged)) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(8);
  auto* dim = new QLabel(this);
  dim->setPixmap(iconPixmap(QStringLiteral("minBrightness"), 24));
  row->addWidget(dim);
  slider_ = new Track(this);
  slider_->setValue(value);
  row->addWidget(slider_, 1);
  auto* bright = new QLabel(this);
  bright->setPixmap(iconPixmap(QStringLiteral("maxBrightness"), 20));
  row->addWidget(bright);
}
