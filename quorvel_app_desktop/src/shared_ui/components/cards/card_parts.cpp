/*
 * Builds small widgets for cards: a tinted chip with a fixed label, and a row with an icon and a
 * text. Both factories hand back a plain QWidget, so callers do not depend on the concrete type.
 */
#include "shared_ui/components/cards/card_parts.h"

#include "shared_ui/helpers/icon_helper.h"
#include "shared_ui/helpers/plain_label.h"
#include "shared_ui/styles/app_colors.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>

namespace {

class Chip : public QWidget {
 public:
  Chip(QSize size, double opacity, double radius, QWidget* parent)
      : QWidget(parent), opacity_(opacity), radius_(radius) {
    setObjectName(QStringLiteral("familyChip"));
    setFixedSize(size);
  }
  static QString text() { return QStringLiteral("Fendra"); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor fill = AppColors::accent;
    // Replaces the accent colour's own alpha, so opacity alone decides how much shows through.
    fill.setAlphaF(static_cast<float>(opacity_));
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), radius_, radius_);
    p.fillPath(path, fill);
    QFont f = font();
    f.setPixelSize(12);
    p.setFont(f);
    p.setPen(Qt::white);
    p.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine,
               fontMetrics().elidedText(text(), Qt::ElideRight, width()));
  }

 private:
  double opacity_;
  double radius_;
};

}  // namespace

namespace card_parts {

// The parent owns the chip; with a null parent the caller has to delete it.
QWidget* familyChip(QSize size, double opacity, double radius, QWidget* parent) {
  return new Chip(size, opacity, radius, parent);
}

QWidget* iconText(const QString& icon, int iconSize, const QString& text, const QString& objectName,
                  QWidget* parent) {
  auto* box = new QWidget(parent);
  // Without a selector the rule reaches the child widgets too.
  box->setStyleSheet(QStringLiteral("background: transparent;"));
  auto* row = new QHBoxLayout(box);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(4);
  auto* i = new QLabel(box);
  i->setPixmap(IconHelper::build(icon, 64, iconSize));
  // Pinned to the icon's size so that the row gives spare width to the text.
  i->setFixedSize(iconSize, iconSize);
  row->addWidget(i);
  QLabel* label = plainLabel(text, 14, AppColors::lightGrey, box, QFont::Light);
  // The name goes on the text label, not on the returned box, so findChild() on the box can reach
  // the text.
  label->setObjectName(objectName);
  row->addWidget(label);
  return box;
}

}  // namespace card_parts
