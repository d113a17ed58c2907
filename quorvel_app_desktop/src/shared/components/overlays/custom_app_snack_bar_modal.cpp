/*
 * Shows notifications as a scrolling column of coloured tiles near the top of the window.
 * buildContent() turns each entry into a tile with a sign, a text and an optional close button,
 * and placement() works out the rectangle. Closing a tile goes through handleRemoveNotification()
 * with its record; a click on a tile with a link goes through openUri() to one handler shared by
 * the whole process.
 */
#include "shared/components/overlays/custom_app_snack_bar_modal.h"

#include "shared/components/buttons/custom_hover_icon_button.h"
#include "shared/styles/app_colors.h"
#include "zorp_exception/core/zorp_exception_helper.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

// Made on first use and empty until setUriOpener() fills it; while it is empty, openUri() does
// nothing.
std::function<void(const QString&)>& opener() {
  static std::function<void(const QString&)> fn;
  return fn;
}

// The standard check mark, warning and information signs, in white.
class StatusGlyph : public QWidget {
 public:
  StatusGlyph(ResponseStatusEnum status, QWidget* parent) : QWidget(parent), status_(status) { setFixedSize(20, 20); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Qt::white, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    // The margin leaves a 16 x 16 area from (2, 2) to (18, 18) with its centre at (10, 10), which
    // keeps the round pen ends inside the widget. The check mark then runs through (3, 10), (8.4,
    // 15) and (17, 5).
    const QRectF r = QRectF(rect()).adjusted(2, 2, -2, -2);
    switch (status_) {
      case ResponseStatusEnum::success:
        p.drawPolyline(QPolygonF({QPointF(r.left() + 1, r.center().y()), QPointF(r.left() + r.width() * 0.4, r.bottom() - 3),
                                  QPointF(r.right() - 1, r.top() + 3)}));
        break;
      // Failed and warning share the triangle, and the tile colour tells them apart. The mark
      // inside is a line from y = 8 to y = 12 with a dot at y = 15.
      case ResponseStatusEnum::failed:
      case ResponseStatusEnum::warning: {
        QPainterPath tri;
        tri.moveTo(r.center().x(), r.top());
        tri.lineTo(r.right(), r.bottom());
        tri.lineTo(r.left(), r.bottom());
        tri.closeSubpath();
        p.fillPath(tri, Qt::white);
        p.setPen(QPen(QColor(0, 0, 0, 160), 2, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(r.center().x(), r.top() + 6), QPointF(r.center().x(), r.bottom() - 6));
        p.drawPoint(QPointF(r.center().x(), r.bottom() - 3));
        break;
      }
      case ResponseStatusEnum::info:
        // The disc is filled without an outline; the pen is set again for the letter, a dot at y =
        // 6 above a line from y = 10 to y = 15.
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

class SnackBarTile : public QWidget {
 public:
  SnackBarTile(const ResponseStatusModel& record, const AppAlertModel& data, std::function<void()> onClose,
               QWidget* parent)
      : QWidget(parent), color_(CustomAppSnackBarModal::statusColor(record.status)), uri_(data.uri) {
    setObjectName(QStringLiteral("snackBar"));
    setAttribute(Qt::WA_Hover);
    // Only a tile with a link gets the hand cursor; the release handler makes the same test before
    // it opens anything.
    if (!uri_.isEmpty()) setCursor(Qt::PointingHandCursor);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(10, 10, 10, 10);
    row->setSpacing(0);
    row->addSpacing(10);
    row->addWidget(new StatusGlyph(record.status, this));
    row->addSpacing(10);
    auto* text = new QLabel(this);
    text->setObjectName(QStringLiteral("snackText"));
    // A message that contains markup characters is shown as it stands.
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
    // Mouse events over the text go to the tile, so a click there opens the link too.
    text->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addWidget(text, 1);
    // Without canClose the callback is dropped and the tile has no button to dismiss it.
    if (data.canClose) {
      auto* close = new CustomHoverIconButton({.icon = QStringLiteral("snackClose"),
                                               .onTap = std::move(onClose),
                                               .size = 12,
                                               .iconPadding = QMargins(8, 8, 8, 8)},
                                              this);
      close->setObjectName(QStringLiteral("snackClose"));
      row->addWidget(close);
    }
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(rect(), 4, 4);
    p.fillPath(path, color_);
    if (underMouse()) {
      QColor tint = color_;
      tint.setAlphaF(0.5);
      p.fillPath(path, tint);
    }
  }
  void mouseReleaseEvent(QMouseEvent* e) override {
    if (e->button() == Qt::LeftButton && !uri_.isEmpty()) CustomAppSnackBarModal::openUri(uri_);
  }
  void enterEvent(QEnterEvent*) override { update(); }
  void leaveEvent(QEvent*) override { update(); }

 private:
  QColor color_;
  QString uri_;
};

}  // namespace

CustomAppSnackBarModal::CustomAppSnackBarModal(AppWrapCubit& cubit, QWidget* parent)
    : NotificationOverlayHost(cubit, parent) {
  setObjectName(QStringLiteral("customAppSnackBarModal"));
  // Called from this constructor and not from the base one, so any virtual call it makes reaches
  // this class's versions.
  start();
}

QColor CustomAppSnackBarModal::statusColor(ResponseStatusEnum status) {
  switch (status) {
    case ResponseStatusEnum::success: return AppColors::success;
    case ResponseStatusEnum::failed: return AppColors::failure;
    case ResponseStatusEnum::warning: return AppColors::warning;
    case ResponseStatusEnum::info: return AppColors::info;
  }
  // Reached only by a value outside the cases above. With no default label, the compiler can warn
  // when a new status is not handled.
  return AppColors::info;
}

void CustomAppSnackBarModal::setUriOpener(std::function<void(const QString&)> fn) { opener() = std::move(fn); }

void CustomAppSnackBarModal::openUri(const QString& uri) {
  if (opener()) opener()(uri);
}

QWidget* CustomAppSnackBarModal::buildContent(const std::vector<Entry>& entries) {
  auto* column = new QWidget;
  auto* layout = new QVBoxLayout(column);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  for (const Entry& e : entries) {
    layout->addSpacing(10);
    // The close callback keeps its own copy of this handle, so it does not depend on entries after
    // the call returns.
    SharedResponse record = e.record;
    layout->addWidget(new SnackBarTile(*record, e.data, [this, record] { handleRemoveNotification(record); }, column));
  }
  layout->addStretch(1);
  QScrollArea* scroll = transparentScrollArea(QStringLiteral("snackBarList"), column);
  scroll->setMaximumHeight(200);
  // Content up to 200 pixels high keeps its full height, and anything taller scrolls: a hint of
  // 150 gives a minimum of 150, a hint of 350 gives 200.
  scroll->setMinimumHeight(std::min(200, column->sizeHint().height()));
  return scroll;
}

framework::OverlayPlacement CustomAppSnackBarModal::placement() const {
  return [](const QSize& window, const QSize& hint) {
    // Half the window wide and centred, 56 pixels from the top: a window 1280 wide gives a width
    // of 640 at x = 320. The height follows the content up to the same limit of 200.
    const int w = window.width() / 2;
    const int h = std::min(200, hint.height());
    return QRect((window.width() - w) / 2, 56, w, h);
  };
}
