/*
 * Paints a fixed-size button whose title and optional icon share the free width evenly.
 * besideTitle() is the one place that reckons the room a title cannot use: shownTitle() subtracts
 * it to elide, and widthHolding() adds it to find a width that fits. A change to the spacing there
 * therefore moves both together.
 */
#include "shared_ui/components/buttons/custom_button.h"

#include "shared_ui/helpers/icon_helper.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

CustomButton::CustomButton(Options options, QWidget* parent) : QWidget(parent), o_(std::move(options)) {
  setAttribute(Qt::WA_Hover);
  // The size has to be fixed before shownTitle() is called below, since that reads width().
  setFixedSize(o_.width, o_.height);
  if (o_.onTap) setCursor(Qt::PointingHandCursor);
  setAccessibleName(o_.title);
  if (shownTitle() != o_.title) setToolTip(o_.title);
}

namespace {

// What a button's width holds beside its title: the icon, the padding and at least 4 px of space round
// each piece.
int besideTitle(const CustomButton::Options& o) {
  // One piece has two gaps and two pieces have three: a 20 px icon without padding takes 20 + 4 *
  // 3 = 32 px, a bare title 4 * 2 = 8 px.
  const int pieces = o.icon ? 2 : 1;
  return (o.icon ? o.iconSize : 0) + o.textPadding.left() + o.textPadding.right() + 4 * (pieces + 1);
}

}  // namespace

QString CustomButton::shownTitle() const {
  const QFontMetrics fm(o_.font);
  return fm.elidedText(o_.title, Qt::ElideRight, std::max(0, width() - besideTitle(o_)));
}

int CustomButton::widthHolding(const Options& options) {
  // The eliding measures in fractions of a pixel: a width rounded down could cut the last letter.
  const QFontMetricsF fm(options.font);
  return besideTitle(options) + static_cast<int>(std::ceil(fm.horizontalAdvance(options.title)));
}

QStringList CustomButton::pieces() const {
  if (!o_.icon) return {QStringLiteral("text")};
  return o_.iconAtEnd ? QStringList{"text", "icon"} : QStringList{"icon", "text"};
}

void CustomButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  QPainterPath path;
  // The half-pixel inset puts the 1 px outline on whole pixels and keeps it inside the widget.
  path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), o_.borderRadius, o_.borderRadius);
  p.fillPath(path, o_.backgroundColor);
  if (hover_ && o_.onTap) {
    QColor tint = o_.backgroundColor;
    tint.setAlphaF(0.4);
    p.fillPath(path, tint);
  }
  p.setPen(QPen(o_.borderColor, 1));
  p.drawPath(path);

  p.setFont(o_.font);
  const QFontMetrics fm(o_.font);
  const QString title = shownTitle();
  const int textW = fm.horizontalAdvance(title) + o_.textPadding.left() + o_.textPadding.right();
  const QStringList order = pieces();
  const int iconW = o_.icon ? o_.iconSize : 0;
  // Free space spread evenly round the pieces.
  const int gap = (width() - textW - iconW) / (order.size() + 1);
  // With a width of 120, a 40 px text and a 20 px icon the gap is 60 / 3 = 20, so a leading icon
  // starts at 20 and the text at 60.
  int x = gap;
  for (const QString& piece : order) {
    if (piece == QLatin1String("icon")) {
      p.drawPixmap(x, (height() - o_.iconSize) / 2, IconHelper::build(*o_.icon, 64, o_.iconSize));
      x += iconW + gap;
    } else {
      p.setPen(o_.textColor);
      p.drawText(QRect(x + o_.textPadding.left(), 0, textW, height()), Qt::AlignVCenter | Qt::AlignLeft,
                 title);
      x += textW + gap;
    }
  }
}

void CustomButton::enterEvent(QEnterEvent*) {
  hover_ = true;
  update();
}

void CustomButton::leaveEvent(QEvent*) {
  hover_ = false;
  update();
}

void CustomButton::mouseReleaseEvent(QMouseEvent* event) {
  // Letting go outside the button cancels the tap.
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && o_.onTap)
    o_.onTap();
}
