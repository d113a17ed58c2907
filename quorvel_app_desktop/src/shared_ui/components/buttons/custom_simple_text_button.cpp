/*
 * Paints a text whose hover box is only as large as the text and its padding, placed by the
 * alignment inside the widget. Presses still count over the whole widget, as the base class tests
 * its full rectangle.
 */
#include "shared_ui/components/buttons/custom_simple_text_button.h"

#include <QPainter>
#include <QPainterPath>

CustomSimpleTextButton::CustomSimpleTextButton(Options options, QWidget* parent)
    : PressableWidget(options.onTap, parent), o_(std::move(options)) {
  setAccessibleName(o_.text);
}

void CustomSimpleTextButton::setText(const QString& text) {
  if (text == o_.text) return;
  o_.text = text;
  // Another text may need another width, so the layout has to ask sizeHint() again.
  updateGeometry();
  update();
}

QSize CustomSimpleTextButton::sizeHint() const {
  const QFontMetrics fm(o_.font);
  return {fm.horizontalAdvance(o_.text) + o_.padding.left() + o_.padding.right(),
          fm.height() + o_.padding.top() + o_.padding.bottom()};
}

void CustomSimpleTextButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QSize hint = sizeHint();
  QRect box(QPoint(0, 0), hint.boundedTo(size()));
  if (o_.alignment & Qt::AlignHCenter) box.moveLeft((width() - box.width()) / 2);
  // A QRect's right edge is its last pixel, hence width() - 1.
  if (o_.alignment & Qt::AlignRight) box.moveRight(width() - 1);
  if (o_.alignment & Qt::AlignVCenter) box.moveTop((height() - box.height()) / 2);
  if (hovered()) {
    QPainterPath path;
    path.addRoundedRect(box, 4, 4);
    p.fillPath(path, QColor(255, 255, 255, 26));
  }
  p.setFont(o_.font);
  p.setPen(o_.textColor);
  p.drawText(box.marginsRemoved(o_.padding), Qt::AlignCenter, o_.text);
}
