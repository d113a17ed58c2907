/*
 * Supplies the painted box that holds a tooltip's content and the badge that opens some of the
 * tooltips. Both are created without a parent.
 */
#include "charts/views/tooltips/tooltip_bubble.h"

#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace {

class Bubble : public QWidget {
 public:
  explicit Bubble(QWidget* content) {
    // Mouse events pass through the box and its children to whatever lies beneath.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* box = new QVBoxLayout(this);
    // The margins add to the content's size: 290 px of content makes a box 314 px wide.
    box->setContentsMargins(12, 10, 12, 10);
    box->addWidget(content);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), 6, 6);
    p.fillPath(path, QColor(0x3E, 0x3E, 0x3E));
  }
};

class Badge : public QWidget {
 public:
  Badge() { setFixedSize(14, 14); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(QColor(0x82, 0x82, 0x82));
    p.setPen(Qt::NoPen);
    p.drawEllipse(rect());
    QFont f = font();
    f.setPixelSize(11);
    f.setBold(true);
    p.setFont(f);
    // The circle was drawn with no pen, and text needs one to appear.
    p.setPen(QColor(0x16, 0x16, 0x16));
    p.drawText(rect(), Qt::AlignCenter, QStringLiteral("!"));
  }
};

}  // namespace

namespace tooltip_bubble {
QWidget* wrap(QWidget* content) { return new Bubble(content); }
QWidget* badge() { return new Badge; }
}  // namespace tooltip_bubble
