#pragma once

#include <QColor>
#include <QPointF>
#include <QRectF>

#include <optional>

class QPainter;

// A box decoration: fill (plain or a radial gradient), border, corner radii and one shadow, painted
// into a rectangle.
struct BoxDecoration {
  struct Shadow {
    QColor color;
    QPointF offset;
    qreal blur = 0;
    qreal spread = 0;
    bool operator==(const Shadow&) const = default;
  };
  // Centre in alignment units (the box's centre is (0, 0), its corners +-1); the radius is a
  // fraction of the box's shorter side.
  struct RadialGradient {
    QPointF center;
    qreal radius = 0.5;
    QColor from;
    QColor to;
    bool operator==(const RadialGradient&) const = default;
  };
  struct Radii {
    qreal topLeft = 0;
    qreal topRight = 0;
    qreal bottomRight = 0;
    qreal bottomLeft = 0;
    bool operator==(const Radii&) const = default;
  };

  QColor fill = Qt::transparent;
  std::optional<RadialGradient> gradient;
  std::optional<QColor> borderColor;
  qreal borderWidth = 0;
  Radii radii;
  std::optional<Shadow> shadow;

  static Radii circular(qreal r) { return {r, r, r, r}; }

  // Paints the shadow, the fill and the border; the box is `rect`, the shadow may fall outside it.
  void paint(QPainter& painter, const QRectF& rect) const;

  bool operator==(const BoxDecoration&) const = default;
};

// The shared box decorations of the dark theme.
namespace StylesBox {
// The news area of the home page.
BoxDecoration defaultNewsBox();
// The selectable option buttons of the chart settings: the light orange border marks the chosen one.
BoxDecoration cardSelect(bool selected);
// Table cells and table header cells.
BoxDecoration defaultTableItem();
BoxDecoration defaultTableHeader();
// The tab strip of the chart views.
BoxDecoration defaultGraphIndicator();
// The image slots of the report wizard.
BoxDecoration defaultAddImage();
}  // namespace StylesBox
