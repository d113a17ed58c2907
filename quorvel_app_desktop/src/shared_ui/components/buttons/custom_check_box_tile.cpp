/*
 * Paints a check box with a wrapping title and reports clicks without changing its own value. A
 * click hands the flipped value to onChanged, and the box changes only once the caller answers
 * with setValue(). The size methods and paintEvent() reckon with the same insets (leadingSpace,
 * kBoxSpace and 4 px at the right), so a change to one must be made in the others.
 */
#include "shared_ui/components/buttons/custom_check_box_tile.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include "shared_ui/helpers/text_width.h"

namespace {
// The box and the space before the title.
constexpr int kBoxSpace = 18 + 8;
}  // namespace

CustomCheckBoxTile::CustomCheckBoxTile(Options options, QWidget* parent)
    : QWidget(parent), o_(std::move(options)) {
  setAttribute(Qt::WA_Hover);
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  // Makes layouts ask heightForWidth(), without which a wrapped title would get no extra height.
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
}

void CustomCheckBoxTile::setValue(bool value) {
  o_.value = value;
  update();
}

void CustomCheckBoxTile::setEnable(bool enable) {
  o_.isEnable = enable;
  update();
}

void CustomCheckBoxTile::setTitleStyle(const QFont& font, const QColor& color) {
  o_.titleFont = font;
  o_.titleColor = color;
  updateGeometry();  // another font takes another room
  update();
}

QSize CustomCheckBoxTile::sizeHint() const {
  const QFontMetrics fm(o_.titleFont);
  return {o_.leadingSpace + kBoxSpace + fm.horizontalAdvance(o_.title) + 4, std::max(32, fm.height() + 8)};
}

QSize CustomCheckBoxTile::minimumSizeHint() const {
  const QFontMetrics fm(o_.titleFont);
  // The widest word sets the least width, as wrapping breaks between words; the height then
  // follows from that width.
  const int width = o_.leadingSpace + kBoxSpace + widestWordWidth(fm, o_.title) + 4;
  return {width, heightForWidth(width)};
}

int CustomCheckBoxTile::heightForWidth(int width) const {
  const QFontMetrics fm(o_.titleFont);
  // A width of 130 without leading space leaves 130 - 26 - 4 = 100 px for the text. The floor of 1
  // keeps the rectangle valid for very small widths.
  const int room = std::max(1, width - o_.leadingSpace - kBoxSpace - 4);
  const int text = fm.boundingRect(QRect(0, 0, room, 100000), Qt::TextWordWrap, o_.title).height();
  // Three lines of 17 px give 51 + 8 = 59; a single one gives 25 and is raised to 32.
  return std::max(32, text + 8);
}

void CustomCheckBoxTile::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  if (hover_ && o_.isEnable && o_.hoverColor.alpha() > 0) {
    QPainterPath bg;
    bg.addRoundedRect(rect(), o_.borderRadius, o_.borderRadius);
    p.fillPath(bg, o_.hoverColor);
  }
  // The box at 80 % of its normal 18 px.
  const double s = 18 * 0.8;
  // The box is 14.4 px wide, so it is shifted by 1.8 px to stay centred in its 18 px slot.
  const QRectF box(o_.leadingSpace + (18 - s) / 2, (height() - s) / 2, s, s);
  QPainterPath path;
  path.addRoundedRect(box, 4 * 0.8, 4 * 0.8);
  const QColor grey(0x82, 0x82, 0x82);
  if (o_.value) {
    p.fillPath(path, o_.isEnable ? QColor(0xF6, 0x8B, 0x51) : grey);
    p.setPen(QPen(Qt::black, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    // The tick's corners are fractions of the box side, so it scales with the box.
    p.drawPolyline(
        QPolygonF({box.topLeft() + QPointF(s * 0.22, s * 0.52), box.topLeft() + QPointF(s * 0.42, s * 0.72),
                   box.topLeft() + QPointF(s * 0.78, s * 0.3)}));
  } else {
    p.setPen(QPen(o_.isEnable ? QColor(0xD2, 0xD2, 0xD2) : grey, 1.5));
    p.drawPath(path);
  }
  p.setFont(o_.titleFont);
  p.setPen(o_.titleColor);
  p.drawText(rect().adjusted(o_.leadingSpace + kBoxSpace, 0, -4, 0),
             Qt::AlignVCenter | Qt::AlignLeft | Qt::TextWordWrap, o_.title);
}

void CustomCheckBoxTile::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || !o_.isEnable || !rect().contains(event->position().toPoint()))
    return;
  if (o_.onChanged) o_.onChanged(!o_.value);
}

void CustomCheckBoxTile::enterEvent(QEnterEvent*) {
  hover_ = true;
  update();
}

void CustomCheckBoxTile::leaveEvent(QEvent*) {
  hover_ = false;
  update();
}
