/*
 * Draws a switch whose knob slides between two ends. Three flags work together: value_ is flipped
 * by a press, shown_ is what the colours and knob follow, and o_.value is the caller's last input.
 * A press changes value_ alone and reports it; refresh() then brings shown_ up to value_ and
 * starts the slide.
 */
#include "shared_ui/components/buttons/custom_toggle_component.h"

#include "shared_ui/helpers/icon_helper.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>

namespace {
const QColor kDisabledGrey(0x82, 0x82, 0x82);
}

CustomToggleComponent::CustomToggleComponent(Options options, QWidget* parent)
    : QWidget(parent), o_(std::move(options)), value_(o_.value), shown_(o_.value) {
  setFixedSize(o_.width, o_.height);
  fixColours();
  // The knob starts at its end position, so a new toggle does not animate.
  knob_ = shown_ ? 1.0 : 0.0;
  anim_ = new QVariantAnimation(this);
  anim_->setDuration(300);
  anim_->setEasingCurve(QEasingCurve::OutCubic);
  connect(anim_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
    knob_ = v.toDouble();
    update();
  });
}

void CustomToggleComponent::fixColours() {
  // The palette is settled once, in the constructor; a later refresh() with another isEnable does
  // not choose it again.
  if (coloursFixed_) return;
  coloursFixed_ = true;
  if (o_.isEnable) return;
  o_.inactiveCircleColor = kDisabledGrey;
  o_.activeCircleColor = kDisabledGrey;
  o_.inactiveFillColor = Qt::transparent;
  o_.activeFillColor = QColor(0x28, 0xAF, 0xB0);
  o_.inactiveBorderColor = kDisabledGrey;
  o_.activeBorderColor = QColor(0xFF, 0xC6, 0x80);
}

void CustomToggleComponent::refresh(bool value, bool isEnable) {
  o_.value = value;
  o_.isEnable = isEnable;
  // Compares with the toggle's own flag, not with the value passed in, which only decides the
  // theme icon.
  if (shown_ != value_) {
    shown_ = value_;
    anim_->stop();
    // Starting from the present position avoids a jump when a flip comes in mid-slide, say at 0.4.
    anim_->setStartValue(knob_);
    anim_->setEndValue(shown_ ? 1.0 : 0.0);
    anim_->start();
  }
  update();
}

QColor CustomToggleComponent::borderColor() const {
  // Tested on each call, so the border follows the latest isEnable.
  if (!o_.isEnable) return kDisabledGrey;
  return shown_ ? o_.activeBorderColor : o_.inactiveBorderColor;
}
QColor CustomToggleComponent::fillColor() const { return shown_ ? o_.activeFillColor : o_.inactiveFillColor; }
QColor CustomToggleComponent::circleColor() const {
  return shown_ ? o_.activeCircleColor : o_.inactiveCircleColor;
}
QString CustomToggleComponent::themeIcon() const {
  return o_.value ? QStringLiteral("darkTheme") : QStringLiteral("lightTheme");
}

void CustomToggleComponent::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF outer = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  const double r = outer.height() / 2;
  QPainterPath path;
  path.addRoundedRect(outer, r, r);
  p.fillPath(path, fillColor());
  p.setPen(QPen(borderColor(), 1));
  p.drawPath(path);
  const double d = o_.circleSize;
  const double left = 4, right = width() - 4 - d;
  // With a width of 46 and a 13 px circle the knob runs from 4 to 29; halfway it is at 16.5.
  const QRectF knob(left + (right - left) * knob_, (height() - d) / 2, d, d);
  p.setPen(Qt::NoPen);
  p.setBrush(circleColor());
  p.drawEllipse(knob);
  if (o_.showThemeIcon) p.drawPixmap(knob.toRect(), IconHelper::build(themeIcon(), 64, o_.circleSize));
}

void CustomToggleComponent::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || !o_.isEnable) return;
  // Flipped before the callback, so a refresh() made inside onChanged already sees the new flag.
  value_ = !value_;
  if (o_.onChanged) o_.onChanged(value_);
}
