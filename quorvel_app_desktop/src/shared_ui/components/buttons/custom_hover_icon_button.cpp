/*
 * Paints an icon button from the outside in: outer padding, then the box with tint and border,
 * then icon padding, then the icon. Hover swaps the icon and tints the box, and a tap needs both
 * the press and the release of the left button on the widget. sizeHint() adds up the same layers
 * that paintEvent() takes off.
 */
#include "shared_ui/components/buttons/custom_hover_icon_button.h"

#include "shared_ui/helpers/icon_helper.h"
#include "shared_ui/helpers/plain_label.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

CustomHoverIconButton::CustomHoverIconButton(Options options, QWidget* parent)
    : QWidget(parent), o_(std::move(options)) {
  setAttribute(Qt::WA_Hover);
  setCursor(Qt::PointingHandCursor);
  setToolTip(plainToolTip(o_.tooltip.value_or(QString())));
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void CustomHoverIconButton::setIcon(const QString& icon) {
  o_.icon = icon;
  update();
}

QString CustomHoverIconButton::shownIcon() const {
  return (onHover_ && o_.hoverIcon) ? *o_.hoverIcon : o_.icon;
}

QSize CustomHoverIconButton::sizeHint() const {
  // A 24 px icon with 8 px iconPadding and 4 px padding on each side asks for 24 + 16 + 8 = 48 px.
  const int s = o_.forceSize.value_or(o_.size);
  return QSize(s + o_.iconPadding.left() + o_.iconPadding.right() + o_.padding.left() + o_.padding.right(),
               s + o_.iconPadding.top() + o_.iconPadding.bottom() + o_.padding.top() + o_.padding.bottom());
}

void CustomHoverIconButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRect box = rect().marginsRemoved(o_.padding);
  QPainterPath path;
  path.addRoundedRect(QRectF(box).adjusted(0.5, 0.5, -0.5, -0.5), o_.borderRadius, o_.borderRadius);
  if (onHover_) p.fillPath(path, QColor(255, 255, 255, 26));
  if (o_.borderColor.alpha() > 0) {
    p.setPen(QPen(o_.borderColor, 1));
    p.drawPath(path);
  }
  const int s = o_.forceSize.value_or(o_.size);
  const QRect inner = box.marginsRemoved(o_.iconPadding);
  // QRect::center() rounds down for even sizes, hence the + 1: in a 32 px box at 0 the centre is
  // 15, and a 24 px icon starts at 15 - 12 + 1 = 4, leaving 4 px on both sides.
  const QRect iconRect(inner.center().x() - s / 2 + 1, inner.center().y() - s / 2 + 1, s, s);
  p.drawPixmap(iconRect, IconHelper::build(shownIcon(), o_.size, s, o_.iconColor));
}

void CustomHoverIconButton::enterEvent(QEnterEvent*) {
  onHover_ = true;
  update();
}

void CustomHoverIconButton::leaveEvent(QEvent*) {
  onHover_ = false;
  update();
}

void CustomHoverIconButton::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) pressed_ = true;
}

void CustomHoverIconButton::mouseReleaseEvent(QMouseEvent* event) {
  const bool tap =
      pressed_ && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
  // Reset on every release, so a press that ended outside cannot count towards a later tap.
  pressed_ = false;
  if (!tap) return;
  // No text field keeps the focus after a press.
  if (QWidget* focused = QApplication::focusWidget()) focused->clearFocus();
  if (o_.onTap) o_.onTap();
}
