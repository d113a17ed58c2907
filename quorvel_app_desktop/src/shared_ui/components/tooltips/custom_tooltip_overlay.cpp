/*
 * Pops a panel up beside a small trigger widget while the pointer is over it. Entering the trigger
 * builds a new panel, wraps it in an overlay entry and hands that entry a placement function;
 * leaving, hiding or destroying the trigger takes the panel away. The two concrete tooltips supply
 * their own trigger, panel builder, offset and preferred side, and inherit the rest.
 */
#include "shared_ui/components/tooltips/custom_tooltip_overlay.h"

#include "framework/overlay_layer.h"

#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace {
constexpr int kMargin = 10;

// The standard warning sign in red.
class WarningIcon : public QWidget {
 public:
  // The size is fixed because paintEvent draws with absolute coordinates laid out for a 20 by 20
  // box.
  explicit WarningIcon(QWidget* parent) : QWidget(parent) { setFixedSize(20, 20); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath tri;
    tri.moveTo(10, 2);
    tri.lineTo(19, 18);
    tri.lineTo(1, 18);
    tri.closeSubpath();
    p.fillPath(tri, QColor(0xFC, 0, 0));
    p.setPen(QPen(Qt::white, 2, Qt::SolidLine, Qt::RoundCap));
    // With the round cap, the 2 px pen turns the single point below this line into a round dot.
    p.drawLine(QPointF(10, 7.5), QPointF(10, 12.5));
    p.drawPoint(QPointF(10, 15.5));
  }
};

// A filled circle with its title centred on it; the fixed size keeps a layout from stretching the
// circle, which fills the whole rect.
class Disc : public QWidget {
 public:
  Disc(QString title, QColor color, QWidget* parent)
      : QWidget(parent), title_(std::move(title)), color_(std::move(color)) {
    setFixedSize(14, 14);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(color_);
    p.drawEllipse(rect());
    QFont f = font();
    f.setPixelSize(10);
    f.setBold(true);
    p.setFont(f);
    p.setPen(QColor(0x22, 0x22, 0x22));
    p.drawText(rect(), Qt::AlignCenter, title_);
  }

 private:
  QString title_;
  QColor color_;
};

// Builds the wrapping text of a panel. The format is set before the text, so a message is never
// parsed as markup. The label has no parent here; the panel's layout gives it one when it is
// added.
QLabel* panelLabel(const QString& text, int pixelSize, const QString& style) {
  auto* l = new QLabel;
  l->setTextFormat(Qt::PlainText);
  l->setText(text);
  l->setWordWrap(true);
  QFont f = l->font();
  f.setPixelSize(pixelSize);
  l->setFont(f);
  l->setStyleSheet(style);
  l->setAttribute(Qt::WA_TransparentForMouseEvents);
  return l;
}

}  // namespace

// Takes the preferred side unless the panel fits only on the other one, then centres it on the
// target and pushes it in from the side edges. Example: overlay 400x300, panel 180x40, target
// (390, 280), offset 24, below preferred: the bottom would be at 344, past 290, while above starts
// at 216, so top is 216; x 390 lies beyond 300, so left is 400 - 10 - 180 = 210.
QPoint tooltipPosition(QSize overlay, QSize panel, QPoint target, int v, bool preferBelow) {
  const int W = overlay.width(), H = overlay.height(), w = panel.width(), h = panel.height();
  const int tx = target.x(), ty = target.y();
  const bool fitsBelow = ty + v + h <= H - kMargin;
  const bool fitsAbove = ty - v - h >= kMargin;
  // If both sides fit, or neither does, the preferred side wins.
  const bool below = preferBelow ? (fitsBelow || !fitsAbove) : !(fitsAbove || !fitsBelow);
  const int top = below ? std::min(ty + v, H - kMargin) : std::max(ty - v - h, kMargin);
  int left;
  // A panel too wide for both margins is centred instead: width 180 in an overlay of 190 gives
  // left 5. Past this test W is at least 20, which std::clamp below needs for its bounds to be in
  // order.
  if (w > W - 2 * kMargin) {
    left = (W - w) / 2;
  } else {
    const int x = std::clamp(tx, kMargin, W - kMargin);
    if (x < kMargin + w / 2)
      left = kMargin;
    else if (x > W - kMargin - w / 2)
      left = W - kMargin - w;
    else
      left = x - w / 2;
  }
  return {left, top};
}

CustomTooltipOverlay::CustomTooltipOverlay(PanelBuilder tooltip, QWidget* child, bool preferBelow,
                                           int verticalOffset, QWidget* parent)
    : QWidget(parent),
      tooltip_(std::move(tooltip)),
      preferBelow_(preferBelow),
      verticalOffset_(verticalOffset) {
  // Without margins the wrapper hugs its child, so the centre of rect() that showPanel() aims at
  // is the centre of the trigger.
  auto* l = new QVBoxLayout(this);
  l->setContentsMargins(0, 0, 0, 0);
  child->setParent(this);
  l->addWidget(child);
}

CustomTooltipOverlay::~CustomTooltipOverlay() { hidePanel(); }

QWidget* CustomTooltipOverlay::panel() const { return entry_ ? entry_->content() : nullptr; }

// Removes an earlier panel first, so one trigger has at most one. The builder runs on each show,
// and the placement function captures plain values rather than this widget.
void CustomTooltipOverlay::showPanel() {
  hidePanel();
  QWidget* win = window();
  // The target is taken once, when the pointer enters.
  const QPoint target = mapTo(win, rect().center());
  const int v = verticalOffset_;
  const bool below = preferBelow_;
  entry_ = new framework::OverlayEntry(this, tooltip_(),
                                       [target, v, below](const QSize& overlay, const QSize& hint) {
                                         return QRect(tooltipPosition(overlay, hint, target, v, below), hint);
                                       });
  // If the panel took mouse events, one lying over the trigger could cause a leave event, which
  // would hide it again and make it flicker.
  entry_->setAttribute(Qt::WA_TransparentForMouseEvents);
}

// Hides at once but leaves the deletion to the event loop; clearing the pointer makes panel() null
// straight away. Does nothing when no panel is open.
void CustomTooltipOverlay::hidePanel() {
  if (entry_) {
    entry_->hide();
    entry_->deleteLater();
  }
  entry_ = nullptr;
}

void CustomTooltipOverlay::enterEvent(QEnterEvent*) {
  isHover_ = true;
  showPanel();
}

void CustomTooltipOverlay::leaveEvent(QEvent*) {
  isHover_ = false;
  hidePanel();
}

// Closes a hover panel without waiting for a leave event. A panel opened by a direct showPanel()
// call, with no hover, is left alone.
void CustomTooltipOverlay::hideEvent(QHideEvent*) {
  if (isHover_) hidePanel();
  isHover_ = false;
}

// The builder captures its own copy of the message, since message_ is not yet constructed when the
// base class receives the builder. The icon starts without a parent and is adopted by the base
// constructor.
CustomErrorFieldTooltip::CustomErrorFieldTooltip(const QString& message, QWidget* parent)
    : CustomTooltipOverlay(
          [message] {
            auto* box = new QWidget;
            box->setFixedWidth(180);
            box->setAttribute(Qt::WA_StyledBackground);
            box->setStyleSheet(QStringLiteral("background: rgba(252,0,0,102); border-radius: 4px;"));
            auto* l = new QVBoxLayout(box);
            l->setContentsMargins(8, 6, 8, 6);
            l->addWidget(panelLabel(message, 14, QStringLiteral("color: white; background: transparent;")));
            // As high as the wrapped message needs at that width, so no line of it is cut.
            box->setFixedHeight(l->totalHeightForWidth(box->width()));
            return box;
          },
          new WarningIcon(nullptr), false, 30, parent),
      message_(message) {
  setObjectName(QStringLiteral("customErrorFieldTooltip"));
}

CustomTextTooltip::CustomTextTooltip(const QString& title, const QColor& color, const QString& message,
                                     QWidget* parent)
    : CustomTooltipOverlay(
          [message] {
            auto* box = new QWidget;
            // A maximum rather than a fixed width, so a short message can get a narrower panel
            // once adjustSize() has run.
            box->setMaximumWidth(180);
            box->setAttribute(Qt::WA_StyledBackground);
            box->setStyleSheet(QStringLiteral("background: #3E3E3E; border-radius: 4px;"));
            auto* l = new QVBoxLayout(box);
            l->setContentsMargins(8, 6, 8, 6);
            QLabel* label = panelLabel(message, 12, QStringLiteral("color: white; background: transparent;"));
            label->setAlignment(Qt::AlignCenter);
            l->addWidget(label);
            box->adjustSize();
            return box;
          },
          new Disc(title, color, nullptr), true, 24, parent) {
  setObjectName(QStringLiteral("customTextTooltip"));
}
