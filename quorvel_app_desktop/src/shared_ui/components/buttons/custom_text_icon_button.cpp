/*
 * Paints an outlined box with an icon and title centred as one group, 8 px apart; hover and
 * presses come from the base class.
 */
#include "shared_ui/components/buttons/custom_text_icon_button.h"

#include "shared_ui/helpers/icon_helper.h"

#include <QPainter>
#include <QPainterPath>

CustomTextIconButton::CustomTextIconButton(Options options, QWidget* parent)
    : PressableWidget(options.onTap, parent), o_(std::move(options)) {}

QSize CustomTextIconButton::sizeHint() const {
  const QFontMetrics fm(o_.font);
  // Of the 40 px, 8 are the gap between icon and title, which leaves 16 px at each side.
  return {o_.iconSize + fm.horizontalAdvance(o_.title) + 40, std::max(o_.iconSize, fm.height()) + 20};
}

void CustomTextIconButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  QPainterPath path;
  path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
  p.fillPath(path, o_.backgroundColor);
  if (hovered()) {
    QColor tint = o_.hoverColor;
    tint.setAlphaF(0.1);
    p.fillPath(path, tint);
  }
  p.setPen(QPen(o_.borderColor, 1));
  p.drawPath(path);
  p.setFont(o_.font);
  const QFontMetrics fm(o_.font);
  const int total = o_.iconSize + 8 + fm.horizontalAdvance(o_.title);
  // At a width of 200, a 20 px icon and a 72 px title make 100, so the icon starts at 50 and the
  // title at 78.
  int x = (width() - total) / 2;
  p.drawPixmap(x, (height() - o_.iconSize) / 2, IconHelper::build(o_.icon, 64, o_.iconSize));
  x += o_.iconSize + 8;
  p.setPen(o_.textColor);
  p.drawText(QRect(x, 0, width() - x, height()), Qt::AlignVCenter | Qt::AlignLeft, o_.title);
}
