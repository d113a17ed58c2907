/*
 * Paints box decorations and builds the shared ones of the theme. The builders only fill in
 * values; paint() does the drawing, from back to front: shadow, fill or gradient, then border. All
 * three layers take their outline from the same rounded path, with the box and its radii enlarged
 * for the shadow and shrunk for the border so that the curves stay parallel.
 */
#include "shared_ui/styles/styles_box.h"

#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <algorithm>
#include <cmath>

namespace {

// Replaces the colour's own alpha rather than scaling it.
QColor withAlpha(QColor c, qreal alpha) {
  c.setAlphaF(static_cast<float>(alpha));
  return c;
}

// Walks clockwise from the top edge, hence the negative sweeps, since Qt counts angles
// anticlockwise. Each radius is capped at half the shorter side so that neighbouring arcs cannot
// overlap: in a 20 by 6 box a radius of 10 becomes 3. A zero radius skips its arc and leaves a
// square corner.
QPainterPath roundedPath(const QRectF& r, const BoxDecoration::Radii& radii) {
  const qreal limit = std::min(r.width(), r.height()) / 2;
  const qreal tl = std::min(radii.topLeft, limit);
  const qreal tr = std::min(radii.topRight, limit);
  const qreal br = std::min(radii.bottomRight, limit);
  const qreal bl = std::min(radii.bottomLeft, limit);
  QPainterPath p;
  p.moveTo(r.left() + tl, r.top());
  p.lineTo(r.right() - tr, r.top());
  if (tr > 0) p.arcTo(QRectF(r.right() - 2 * tr, r.top(), 2 * tr, 2 * tr), 90, -90);
  p.lineTo(r.right(), r.bottom() - br);
  if (br > 0) p.arcTo(QRectF(r.right() - 2 * br, r.bottom() - 2 * br, 2 * br, 2 * br), 0, -90);
  p.lineTo(r.left() + bl, r.bottom());
  if (bl > 0) p.arcTo(QRectF(r.left(), r.bottom() - 2 * bl, 2 * bl, 2 * bl), 270, -90);
  p.lineTo(r.left(), r.top() + tl);
  if (tl > 0) p.arcTo(QRectF(r.left(), r.top(), 2 * tl, 2 * tl), 180, -90);
  p.closeSubpath();
  return p;
}

// A negative amount shrinks the radii; they stop at zero, because roundedPath() caps them only
// from above.
BoxDecoration::Radii grown(BoxDecoration::Radii r, qreal by) {
  const auto g = [by](qreal v) { return std::max<qreal>(0, v + by); };
  return {g(r.topLeft), g(r.topRight), g(r.bottomRight), g(r.bottomLeft)};
}

const QColor kShadow(0x16, 0x16, 0x16);
const QColor kTableLine = withAlpha(QColor(0x82, 0x82, 0x82), 0.4);

}  // namespace

void BoxDecoration::paint(QPainter& painter, const QRectF& rect) const {
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  if (shadow && shadow->color.alpha() > 0) {
    // A blur approximated by rings of falling opacity around the spread box.
    const QRectF base = rect.translated(shadow->offset)
                            .adjusted(-shadow->spread, -shadow->spread, shadow->spread, shadow->spread);
    // At least one step, so that a shadow without blur is still painted and the division below is
    // defined.
    const int steps = std::max(1, static_cast<int>(std::ceil(shadow->blur)));
    const qreal alpha = shadow->color.alphaF() / steps;
    for (int i = steps; i >= 1; --i) {
      // With a blur of 8 there are 8 rings, growing the box by 4 at the outermost and 0.5 at the
      // innermost. Each has an eighth of the opacity, and they overlap, so the colour builds up
      // towards the box.
      const qreal grow = shadow->blur * i / steps / 2;
      painter.fillPath(roundedPath(base.adjusted(-grow, -grow, grow, grow), grown(radii, grow)),
                       withAlpha(shadow->color, alpha));
    }
  }
  const QPainterPath path = roundedPath(rect, radii);
  if (gradient) {
    // For a 100 by 40 box at the origin, a centre of (1.6, 4.6) lands at (130, 112), outside the
    // box, and a radius of 2.9 gives 116. A gradient replaces the plain fill; the two are not
    // combined.
    const QPointF centre(rect.center().x() + gradient->center.x() * rect.width() / 2,
                         rect.center().y() + gradient->center.y() * rect.height() / 2);
    QRadialGradient g(centre, gradient->radius * std::min(rect.width(), rect.height()));
    g.setColorAt(0, gradient->from);
    g.setColorAt(1, gradient->to);
    painter.fillPath(path, g);
  } else if (fill.alpha() > 0) {
    painter.fillPath(path, fill);
  }
  if (borderColor && borderWidth > 0) {
    QPen pen(*borderColor, borderWidth);
    pen.setJoinStyle(Qt::MiterJoin);
    // The pen straddles its path, so the path is inset by half the width to keep the stroke inside
    // the rectangle. A width of 1 and a radius of 3 give an inset of 0.5 and a radius of 2.5.
    painter.strokePath(
        roundedPath(rect.adjusted(borderWidth / 2, borderWidth / 2, -borderWidth / 2, -borderWidth / 2),
                    grown(radii, -borderWidth / 2)),
        pen);
  }
  painter.restore();
}

namespace StylesBox {

BoxDecoration defaultNewsBox() {
  BoxDecoration d;
  d.fill = QColor(0x2C, 0x2C, 0x2C);
  d.radii = BoxDecoration::circular(4);
  d.shadow = BoxDecoration::Shadow{kShadow, {0, 0}, 8, 2};
  return d;
}

BoxDecoration cardSelect(bool selected) {
  BoxDecoration d;
  d.fill = QColor(0x2C, 0x2C, 0x2C);
  d.gradient = BoxDecoration::RadialGradient{
      {1.6, 4.6}, 2.9, withAlpha(QColor(0xEB, 0x6E, 0x2A), 0.1), QColor(0x2C, 0x2C, 0x2C)};
  // The border is drawn in both states; unselected, it takes the gradient's outer colour and
  // blends in.
  d.borderColor = selected ? QColor(0xF6, 0x8B, 0x51) : QColor(0x2C, 0x2C, 0x2C);
  d.borderWidth = 1;
  d.radii = BoxDecoration::circular(3);
  d.shadow = BoxDecoration::Shadow{withAlpha(kShadow, 0.2), {0, 3}, 5, 2};
  return d;
}

BoxDecoration defaultTableItem() {
  BoxDecoration d;
  d.borderColor = kTableLine;
  d.borderWidth = 0.4;
  return d;
}

BoxDecoration defaultTableHeader() {
  BoxDecoration d = defaultTableItem();
  d.fill = withAlpha(Qt::white, 0.02);
  return d;
}

BoxDecoration defaultGraphIndicator() {
  BoxDecoration d;
  d.fill = QColor(0x28, 0x27, 0x27);
  // The order is top left, top right, bottom right, bottom left, so just the upper corners are
  // rounded.
  d.radii = {4, 4, 0, 0};
  d.shadow = BoxDecoration::Shadow{withAlpha(kShadow, 0.5), {3, 2}, 5, 2};
  return d;
}

BoxDecoration defaultAddImage() {
  BoxDecoration d;
  d.fill = QColor(0x2F, 0x2F, 0x2F);
  d.radii = BoxDecoration::circular(10);
  d.borderColor = withAlpha(QColor(0x2F, 0x2F, 0x2F), 0.4);
  d.borderWidth = 0.4;
  return d;
}

}  // namespace StylesBox
