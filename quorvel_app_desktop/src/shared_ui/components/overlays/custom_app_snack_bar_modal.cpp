/*
 * Shows notification records as coloured bars in a column centred near the top of the window, half
 * as wide as the window. buildContent() makes one SnackBarTile for each entry, and each tile
 * watches the mouse events of the whole application to find those that fall on it. A left release
 * there either hands the record to handleRemoveNotification() or passes the bar's link to
 * openUri(). Links go through one function shared by the whole program, which setUriOpener() has
 * to install before a click on a link has any effect.
 */
#include "shared_ui/components/overlays/custom_app_snack_bar_modal.h"

#include "shared_ui/components/buttons/custom_hover_icon_button.h"
#include "shared_ui/styles/app_colors.h"
#include "zorp_exception/core/zorp_exception_helper.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

// The one link handler, kept as a function-local static so that it is constructed on first use,
// whichever static function asks for it first. It is empty until setUriOpener() fills it.
std::function<void(const QString&)>& opener() {
  static std::function<void(const QString&)> fn;
  return fn;
}

// The standard check mark, warning and information signs, in white.
class StatusGlyph : public QWidget {
 public:
  StatusGlyph(ResponseStatusEnum status, QWidget* parent) : QWidget(parent), status_(status) {
    setFixedSize(20, 20);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Qt::white, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    // The inset of 2 px keeps the strokes and their round caps within the widget. It leaves a
    // square from 2 to 18 in both directions, so the check mark runs through (3, 10), (8.4, 15)
    // and (17, 5).
    const QRectF r = QRectF(rect()).adjusted(2, 2, -2, -2);
    switch (status_) {
      case ResponseStatusEnum::success:
        p.drawPolyline(QPolygonF({QPointF(r.left() + 1, r.center().y()),
                                  QPointF(r.left() + r.width() * 0.4, r.bottom() - 3),
                                  QPointF(r.right() - 1, r.top() + 3)}));
        break;
      case ResponseStatusEnum::failed:
      // A failure and a warning share this sign and differ only in the colour of the bar behind
      // it.
      case ResponseStatusEnum::warning: {
        QPainterPath tri;
        tri.moveTo(r.center().x(), r.top());
        tri.lineTo(r.right(), r.bottom());
        tri.lineTo(r.left(), r.bottom());
        tri.closeSubpath();
        p.fillPath(tri, Qt::white);
        p.setPen(QPen(QColor(0, 0, 0, 160), 2, Qt::SolidLine, Qt::RoundCap));
        // With the square from 2 to 18, the stroke runs from y = 8 to 12 and the dot sits at 15.
        // The round cap is what makes drawPoint() leave a round dot.
        p.drawLine(QPointF(r.center().x(), r.top() + 6), QPointF(r.center().x(), r.bottom() - 6));
        p.drawPoint(QPointF(r.center().x(), r.bottom() - 3));
        break;
      }
      case ResponseStatusEnum::info:
        p.setBrush(Qt::white);
        p.setPen(Qt::NoPen);
        p.drawEllipse(r);
        p.setPen(QPen(QColor(0x5B, 0x7F, 0xDE), 2, Qt::SolidLine, Qt::RoundCap));
        p.drawPoint(QPointF(r.center().x(), r.top() + 4));
        p.drawLine(QPointF(r.center().x(), r.top() + 8), QPointF(r.center().x(), r.bottom() - 3));
        break;
    }
  }

 private:
  ResponseStatusEnum status_;
};

// The overlay lets the pointer through (it receives no events of its own), so a bar follows the
// pointer through an application event filter: it takes the presses on its close button, and on
// itself when it has a link, and lets every other press reach what lies beneath it.
class SnackBarTile : public QWidget {
 public:
  // The status gives the colour and the record gives the text, while the link and the right to
  // close come from the alert data.
  SnackBarTile(const ResponseStatusModel& record, const AppAlertModel& data, std::function<void()> onClose,
               QWidget* parent)
      : QWidget(parent),
        color_(CustomAppSnackBarModal::statusColor(record.status)),
        uri_(data.uri),
        onClose_(std::move(onClose)) {
    setObjectName(QStringLiteral("snackBar"));
    // Qt drops the filter by itself when the tile is destroyed, so no removal is needed.
    qApp->installEventFilter(this);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(10, 10, 10, 10);
    row->setSpacing(0);
    row->addSpacing(10);
    row->addWidget(new StatusGlyph(record.status, this));
    row->addSpacing(10);
    auto* text = new QLabel(this);
    text->setObjectName(QStringLiteral("snackText"));
    text->setTextFormat(Qt::PlainText);
    text->setWordWrap(true);
    text->setText(ZorpExceptionHelper::getMessage(record));
    QFont f = text->font();
    f.setPixelSize(14);
    f.setWeight(QFont::Medium);
    text->setFont(f);
    QPalette pal = text->palette();
    pal.setColor(QPalette::WindowText, Qt::white);
    text->setPalette(pal);
    // Keeps the label from being the target of mouse events, which would otherwise stop at it
    // rather than at the tile.
    text->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addWidget(text, 1);
    // Without this right close_ stays null, and the event filter then has only the link to react
    // to.
    if (data.canClose) {
      close_ = new CustomHoverIconButton({.icon = QStringLiteral("snackClose"),
                                          .onTap = onClose_,
                                          .size = 12,
                                          .iconPadding = QMargins(8, 8, 8, 8)},
                                         this);
      close_->setObjectName(QStringLiteral("snackClose"));
      row->addWidget(close_);
    }
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(rect(), 4, 4);
    p.fillPath(path, color_);
    if (hovered_) {
      QColor tint = color_;
      tint.setAlphaF(0.5);
      p.fillPath(path, tint);
    }
  }

  // Called for the events of every object in the application, so it first discards what is not a
  // mouse event and then what is not sent to a widget of this tile's window. Returning false
  // passes the event on; returning true ends it here.
  bool eventFilter(QObject* watched, QEvent* event) override {
    const QEvent::Type type = event->type();
    if (type != QEvent::MouseMove && type != QEvent::MouseButtonPress && type != QEvent::MouseButtonRelease &&
        type != QEvent::MouseButtonDblClick) {
      return false;
    }
    auto* target = qobject_cast<QWidget*>(watched);
    if (!target || !isVisible() || target->window() != window()) return false;
    const auto* mouse = static_cast<QMouseEvent*>(event);
    // The event's own position is relative to the watched widget, so the global one is converted
    // to this tile's coordinates.
    const QPoint local = mapFromGlobal(mouse->globalPosition().toPoint());
    const bool inside = rect().contains(local);
    if (type == QEvent::MouseMove) {
      // Repaints only when the pointer enters or leaves. The move itself is passed on, so widgets
      // beneath keep their own hover handling.
      if (inside != hovered_) {
        hovered_ = inside;
        update();
      }
      return false;
    }
    // The close button is a direct child, so its geometry is in the same coordinates as local. It
    // is tested before the link, so a click on it closes a linked bar and does not open the link.
    const bool onClose = close_ && close_->geometry().contains(local);
    if (!onClose && (uri_.isEmpty() || !inside)) return false;
    // Only a left release acts. Presses, double clicks and other buttons on the same spot are
    // still swallowed below, so that no widget beneath gets part of a click. The button's own
    // onTap does not see the release either, so one click closes once.
    if (type == QEvent::MouseButtonRelease && mouse->button() == Qt::LeftButton) {
      if (onClose) {
        // The overlay is rebuilt without this bar; the bar itself goes later.
        if (onClose_) onClose_();
      } else {
        CustomAppSnackBarModal::openUri(uri_);
      }
    }
    return true;
  }

 private:
  QColor color_;
  QString uri_;
  std::function<void()> onClose_;
  QWidget* close_ = nullptr;
  bool hovered_ = false;
};

}  // namespace

CustomAppSnackBarModal::CustomAppSnackBarModal(AppWrapCubit& cubit, QWidget* parent)
    : NotificationOverlayHost(cubit, parent) {
  setObjectName(QStringLiteral("customAppSnackBarModal"));
  start();
}

QColor CustomAppSnackBarModal::statusColor(ResponseStatusEnum status) {
  switch (status) {
    case ResponseStatusEnum::success:
      return AppColors::success;
    case ResponseStatusEnum::failed:
      return AppColors::failure;
    case ResponseStatusEnum::warning:
      return AppColors::warning;
    case ResponseStatusEnum::info:
      return AppColors::info;
  }
  // Reached only by a value outside the four enumerators, which is coloured as info.
  return AppColors::info;
}

void CustomAppSnackBarModal::setUriOpener(std::function<void(const QString&)> fn) {
  // Replaces the former handler for all bars, those already shown included, because they look it
  // up at the moment of the click. An empty function turns links off.
  opener() = std::move(fn);
}

void CustomAppSnackBarModal::openUri(const QString& uri) {
  // Without a handler the call does nothing.
  if (opener()) opener()(uri);
}

QWidget* CustomAppSnackBarModal::buildContent(const std::vector<Entry>& entries) {
  auto* column = new QWidget;
  auto* layout = new QVBoxLayout(column);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  for (const Entry& e : entries) {
    // The gap goes above each bar, so the first one also stands 10 px below the top of the list.
    layout->addSpacing(10);
    SharedResponse record = e.record;
    layout->addWidget(new SnackBarTile(
        *record, e.data, [this, record] { handleRemoveNotification(record); }, column));
  }
  // Takes up the spare height, so that a few bars stay at the top and are not stretched to fill
  // the area.
  layout->addStretch(1);
  QScrollArea* scroll = transparentScrollArea(QStringLiteral("snackBarList"), column);
  scroll->setMaximumHeight(200);
  // The area asks for its content's height until the limit is met, and scrolls beyond it: a column
  // of 60 px gives a minimum of 60, one of 260 px gives 200. The 200 also appears in placement()
  // and has to match.
  scroll->setMinimumHeight(std::min(200, column->sizeHint().height()));
  return scroll;
}

framework::OverlayPlacement CustomAppSnackBarModal::placement() const {
  return [](const QSize& window, const QSize& hint) {
    const int w = window.width() / 2;
    const int h = std::min(200, hint.height());
    // Equal space is left on both sides: a window 1280 px wide gives a width of 640 at x = 320.
    // The top stays at 56, so the list grows downwards.
    return QRect((window.width() - w) / 2, 56, w, h);
  };
}
