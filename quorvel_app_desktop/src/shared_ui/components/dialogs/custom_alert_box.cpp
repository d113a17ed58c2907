/*
 * Supplies two frameless dialogs, one around a single widget and one around a titled list of
 * children, and the bodies shown in such dialogs. Both open through showCentred, which places the
 * dialog, registers it with a filter for the whole application and shows it. That filter plays the
 * part of modality: it holds input back from the windows beneath and rejects the top-most dialog
 * on a press outside. The bodies are plain widgets that do not know their dialog; their buttons
 * close it through NavigationController. The dialogs delete themselves on closing.
 */
#include "shared_ui/components/dialogs/custom_alert_box.h"

#include "framework/router.h"
#include "i18n/translations.h"
#include "navigation/controllers/navigation_controller.h"
#include "shared_ui/components/buttons/custom_button.h"
#include "shared_ui/components/buttons/custom_hover_icon_button.h"
#include "shared_ui/helpers/icon_helper.h"

#include <QApplication>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QWindow>

#include <algorithm>
#include <utility>
#include <vector>

namespace {

// Plain text format shows markup characters in names and messages as they are. The label has no
// parent yet: the caller must put it into a layout or give it one.
QLabel* text(const QString& s, int px, const QString& color, int weight = QFont::Normal) {
  auto* l = new QLabel;
  l->setTextFormat(Qt::PlainText);
  l->setText(s);
  l->setWordWrap(true);
  QFont f = l->font();
  f.setPixelSize(px);
  f.setWeight(static_cast<QFont::Weight>(weight));
  l->setFont(f);
  l->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(color));
  return l;
}

// A warning text cut with an ellipsis after maxLines lines.
QLabel* limited(const QString& s, int maxLines, int width, int px = 14, int weight = QFont::Normal) {
  QLabel* l = text(s, px, QStringLiteral("#D2D2D2"), weight);
  const QFontMetrics fm(l->font());
  QString shown;
  QStringList words = s.split(' ');
  QString line;
  // Counts the line being filled, not the finished ones, so reaching maxLines means that no
  // further break is allowed.
  int lines = 1;
  for (int i = 0; i < words.size(); ++i) {
    const QString candidate = line.isEmpty() ? words[i] : line + ' ' + words[i];
    // A single word wider than the limit still gets a line of its own, because an empty line is
    // never broken.
    if (fm.horizontalAdvance(candidate) > width && !line.isEmpty()) {
      if (lines == maxLines) {
        // The whole remainder goes into the last line before it is cut. With room for "aa bb" and
        // two lines, "aa bb cc dd ee" gives "aa bb", then "cc dd ee" shortened with an ellipsis. A
        // text that fits never gets here and has no ellipsis.
        shown += fm.elidedText(line + ' ' + words.mid(i).join(' '), Qt::ElideRight, width);
        l->setText(shown);
        return l;
      }
      shown += line + '\n';
      line = words[i];
      ++lines;
    } else {
      line = candidate;
    }
  }
  l->setText(shown + line);
  return l;
}

// Closes through NavigationController because the body has no pointer to the dialog around it.
QWidget* header(const QString& title, QWidget* parent, int closeIconSize = 20) {
  auto* row = new QWidget(parent);
  auto* l = new QHBoxLayout(row);
  l->setContentsMargins(0, 0, 0, 0);
  QLabel* t1 = text(title, 18, QStringLiteral("white"), QFont::Medium);
  t1->setObjectName(QStringLiteral("dialogTitle"));
  l->addWidget(t1, 1);
  auto* close = new CustomHoverIconButton({.icon = QStringLiteral("close"),
                                           .onTap = [] { NavigationController::pop(); },
                                           .size = 64,
                                           .forceSize = closeIconSize},
                                          row);
  close->setObjectName(QStringLiteral("dialogClose"));
  l->addWidget(close);
  return row;
}

// Installs the vertical layout on self, so self must not have one yet. The order is title row, 32
// px, icon with warning, 32 px, buttons; CustomUpdateConfirmationModal relies on these positions.
// Adding the warning to the layout also gives it its parent.
QWidget* confirmBody(QWidget* self, const QString& title, const QString& icon, QLabel* warning,
                     QWidget* buttons) {
  auto* column = new QVBoxLayout(self);
  column->setContentsMargins(0, 0, 0, 0);
  column->addWidget(header(title, self));
  column->addSpacing(32);
  auto* row = new QHBoxLayout;
  auto* i = new QLabel(self);
  i->setPixmap(IconHelper::build(icon, 64, 22));
  row->addWidget(i, 0, Qt::AlignTop);
  row->addSpacing(30);
  warning->setObjectName(QStringLiteral("dialogWarning"));
  row->addWidget(warning, 1);
  column->addLayout(row);
  column->addSpacing(32);
  column->addWidget(buttons);
  return self;
}

// Runs the caller's callback without waiting for its work, then closes the dialog.
std::function<void()> confirm(std::function<void()> callback) {
  return [callback = std::move(callback)] {
    // An empty callback is allowed: the button then just closes the dialog.
    if (callback) callback();
    NavigationController::pop();
  };
}

CustomButton* action(const QString& title, QColor background, QColor border, std::function<void()> onTap,
                     QWidget* parent) {
  auto* b = new CustomButton({.title = title,
                              .width = 105,
                              .height = 35,
                              .backgroundColor = background,
                              .borderColor = border,
                              .onTap = std::move(onTap)},
                             parent);
  // The object name carries the visible title, so it changes with the language wherever the title
  // is translated.
  b->setObjectName(QStringLiteral("dialogButton:") + title);
  return b;
}

// Keeps the windows beneath the open dialogs out of reach and closes the top-most dialog, without a
// result, on a press outside it. Qt's own modality cannot do this: it drops such a press before any filter
// sees it, so the framed dialogs are not Qt-modal and this filter stands in for the modality.
class OutsidePressCloser final : public QObject {
 public:
  static OutsidePressCloser& instance() {
    // The filter is a child of the application and dies with it. The QPointer then turns null, and
    // the next call makes and installs a new filter instead of using a dead one.
    static QPointer<OutsidePressCloser> one;
    if (!one) {
      one = new OutsidePressCloser(qApp);
      qApp->installEventFilter(one);
    }
    return *one;
  }
  // New dialogs go to the end, which makes the last entry the top-most one.
  void add(QDialog* dialog) { dialogs_.emplace_back(dialog); }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    // The event's kind first: every object's events pass here, also those of objects being torn down.
    switch (event->type()) {
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonDblClick:
      case QEvent::MouseButtonRelease:
      case QEvent::Wheel:
      case QEvent::KeyPress:
      case QEvent::KeyRelease:
        break;
      default:
        return false;
    }
    // Input reaches the QWindow before it is handed to the widgets inside. Judging it there means
    // one decision per event, and stopping it there keeps it from every widget of that window.
    if (!watched->isWindowType()) return false;
    // Closed dialogs do not sign off; they are dropped here at the next input event. A dialog that
    // was added but is not visible by then is forgotten too.
    std::erase_if(dialogs_, [](const QPointer<QDialog>& d) { return !d || !d->isVisible(); });
    // An open menu or drop-down list deals with outside presses itself and must close before the
    // dialog does.
    if (dialogs_.empty() || QApplication::activePopupWidget()) return false;
    // A window of its own modality (a file or message dialog) is left to Qt.
    if (QGuiApplication::modalWindow()) return false;
    // With stacked dialogs only the upper one closes per press. A press on the lower dialog counts
    // as outside, since the walk up the transient parents leads away from the upper one.
    QDialog* top = dialogs_.back();
    for (auto* w = static_cast<QWindow*>(watched); w; w = w->transientParent()) {
      if (w == top->windowHandle()) return false;  // the dialog itself, or a menu or list of it
    }
    if (event->type() == QEvent::MouseButtonRelease) return std::exchange(swallowRelease_, false);
    if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick) {
      swallowRelease_ = true;
      top->reject();
    }
    // Wheel and key events aimed at a window beneath end here without closing anything. The press
    // that closed the dialog ends here as well, so it does not also click what lies under it.
    return true;
  }

 private:
  using QObject::QObject;
  std::vector<QPointer<QDialog>> dialogs_;
  bool swallowRelease_ = false;
};

// The two framed dialogs share their opening, their rounded background and their close on a click outside.
// They stack on the active window (a dialog over a dialog stays above it) but centre on the main window.
void showCentred(QDialog* dialog) {
  dialog->setSizeGripEnabled(true);
  // Both points are in screen coordinates. For a main window of 1440 x 900 at (100, 50) the centre
  // is (819, 499), so a 410 x 200 dialog goes to (614, 399). The dialog needs its final size
  // before this; without a main window it is not moved.
  if (const QWidget* main = CustomAlertBox::mainWindow())
    dialog->move(main->geometry().center() - QPoint(dialog->width() / 2, dialog->height() / 2));
  // Registering and showing belong together in one go: the filter forgets a registered dialog that
  // is still hidden when the next input event arrives.
  OutsidePressCloser::instance().add(dialog);
  if (framework::Router* router = framework::Router::instance())
    router->showDialog(dialog);
  else
    dialog->show();
}

// Used for both the painted panel and the window mask, so that the two outlines agree.
QPainterPath roundedPath(const QWidget* widget) {
  QPainterPath path;
  path.addRoundedRect(QRectF(widget->rect()), 10, 10);
  return path;
}

void paintRounded(QWidget* widget, const QColor& background) {
  QPainter p(widget);
  p.setRenderHint(QPainter::Antialiasing);
  p.fillPath(roundedPath(widget), background);
}

// The window's shape is its rounded panel: without a compositor the corners of a translucent window
// would show black.
void shapeRounded(QWidget* widget) {
  widget->setMask(QRegion(roundedPath(widget).toFillPolygon().toPolygon()));
}

}  // namespace

// The content is reparented into the scroll area and is deleted along with the box, so the caller
// must not delete it or use it after closing.
CustomAlertBox::CustomAlertBox(QWidget* content, QColor backgroundColor, QWidget* parent)
    : QDialog(parent), content_(content), background_(std::move(backgroundColor)) {
  setObjectName(QStringLiteral("customAlertBox"));
  setWindowFlags(Qt::FramelessWindowHint | Qt::Dialog);
  setAttribute(Qt::WA_TranslucentBackground);
  setAttribute(Qt::WA_DeleteOnClose);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  auto* scroll = new QScrollArea(this);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  // The scroll area and its inner widgets stay clear, otherwise they would cover the rounded panel
  // that paintEvent draws on the dialog itself.
  scroll->setStyleSheet(
      QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
  auto* padded = new QWidget;
  auto* pl = new QVBoxLayout(padded);
  pl->setContentsMargins(24, 24, 24, 24);
  pl->addWidget(content);
  scroll->setWidget(padded);
  outer->addWidget(scroll);
  // The scroll area's own size hint is capped at a few lines of text; the box asks its content instead.
  QSize wanted = padded->sizeHint().expandedTo(padded->minimumSizeHint());
  const QSize room = windowArea();
  // A content taller than the window scrolls; the bar is given room so that no horizontal one follows.
  if (wanted.height() > room.height()) wanted.rwidth() += scroll->verticalScrollBar()->sizeHint().width();
  // Each side is limited by itself: 1500 x 600 in a 1440 x 900 window becomes 1440 x 600.
  resize(wanted.boundedTo(room));
}

// Climbs from the active window through the parents of stacked dialogs to the first window that is
// not a dialog. If that fails, for instance because no window is active, it takes a visible
// ordinary top-level window. The last resort is the parentless dialog it stopped at, or null, so
// callers have to check.
QWidget* CustomAlertBox::mainWindow() {
  QWidget* w = QApplication::activeWindow();
  while (w && qobject_cast<QDialog*>(w) && w->parentWidget()) w = w->parentWidget()->window();
  if (w && !qobject_cast<QDialog*>(w)) return w;
  for (QWidget* top : QApplication::topLevelWidgets()) {
    if (top->isVisible() && top->windowType() == Qt::Window && !qobject_cast<QDialog*>(top)) return top;
  }
  return w;
}

// Falls back from the main window to the screen's free area, and to a fixed size when there is no
// screen either, so the result can always be used for sizing.
QSize CustomAlertBox::windowArea() {
  if (const QWidget* main = mainWindow()) return main->size();
  if (const QScreen* screen = QGuiApplication::primaryScreen()) return screen->availableSize();
  return {1440, 900};
}

// The extra pixels are added after the share has been rounded down. In a 1440 x 900 window, shares
// of 0.5 and 0.5 with extras of 20 and 0 give 740 x 450.
QSize CustomAlertBox::windowShare(double widthShare, int extraWidth, double heightShare, int extraHeight) {
  const QSize area = windowArea();
  return {static_cast<int>(area.width() * widthShare) + extraWidth,
          static_cast<int>(area.height() * heightShare) + extraHeight};
}

// The returned pointer is good only until the dialog closes, since closing deletes it; keep it in
// a QPointer if it must last longer.
CustomAlertBox* CustomAlertBox::open(QWidget* content, QColor backgroundColor, QSize size) {
  auto* box = new CustomAlertBox(content, std::move(backgroundColor), QApplication::activeWindow());
  // An invalid size, such as a default QSize, keeps the size worked out from the content. A valid
  // one is taken as it is, without the limit to the window.
  if (size.isValid()) box->resize(size);
  showCentred(box);
  return box;
}

void CustomAlertBox::paintEvent(QPaintEvent*) { paintRounded(this, background_); }

// A mask is a fixed set of pixels and does not grow with the window, so it is built again for
// every new size.
void CustomAlertBox::resizeEvent(QResizeEvent* event) {
  QDialog::resizeEvent(event);
  shapeRounded(this);
}

// Takes over the children: adding them to the column reparents them, and they are deleted with the
// dialog. They appear from top to bottom in list order.
CustomAlertModal::CustomAlertModal(const QString& title, const QList<QWidget*>& children,
                                   QColor backgroundColor, QWidget* parent)
    : QDialog(parent), background_(std::move(backgroundColor)) {
  setObjectName(QStringLiteral("customAlertModal"));
  setWindowFlags(Qt::FramelessWindowHint | Qt::Dialog);
  setAttribute(Qt::WA_TranslucentBackground);
  setAttribute(Qt::WA_DeleteOnClose);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  auto* scroll = new QScrollArea(this);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  scroll->setStyleSheet(
      QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
  auto* column = new QWidget;
  auto* cl = new QVBoxLayout(column);
  cl->setContentsMargins(8, 8, 8, 8);
  cl->setSpacing(0);
  auto* head = new QHBoxLayout;
  head->setContentsMargins(0, 0, 0, 0);
  // On a light background the white close icon is drawn in the title's dark tone.
  std::optional<QColor> closeColor;
  // lightness() runs from 0 to 255. A white background gives 255 and gets the dark icon; #222222
  // gives 34 and leaves the icon's colour unset.
  if (background_.lightness() > 160) closeColor = QColor(0, 0, 0, 153);
  auto* close = new CustomHoverIconButton({.icon = QStringLiteral("close"),
                                           .onTap = [this] { reject(); },
                                           .size = 64,
                                           .forceSize = 20,
                                           .iconColor = closeColor},
                                          column);
  close->setObjectName(QStringLiteral("dialogClose"));
  // An empty slot as wide as the close button keeps the title in the middle.
  auto* slot = new QWidget(column);
  slot->setFixedSize(close->sizeHint());
  head->addWidget(slot);
  QLabel* titleLabel = text(title, 20, QStringLiteral("rgba(0, 0, 0, 153)"), QFont::Medium);
  titleLabel->setParent(column);
  titleLabel->setObjectName(QStringLiteral("dialogTitle"));
  titleLabel->setAlignment(Qt::AlignCenter);
  // A title on one line adds its full width to the size hint, so the dialog grows with it.
  titleLabel->setWordWrap(false);
  head->addWidget(titleLabel, 1);
  head->addWidget(close);
  cl->addLayout(head);
  cl->addSpacing(8);
  for (QWidget* child : children) cl->addWidget(child);
  // Spare height collects at the bottom instead of spreading the children apart.
  cl->addStretch(1);
  scroll->setWidget(column);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  outer->addWidget(scroll);
  // As large as its content; it scrolls only where the screen is smaller.
  const QSize wanted = column->sizeHint();
  const QSize room = CustomAlertBox::windowArea();
  // The bar is kept only for content taller than the room. With 1000 px of content in a 900 px
  // window the dialog stops at 900 and scrolls.
  if (wanted.height() <= room.height()) scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  resize(wanted.boundedTo(room));
}

// As with CustomAlertBox::open, the pointer ends with the dialog.
CustomAlertModal* CustomAlertModal::open(const QString& title, const QList<QWidget*>& children,
                                         QColor backgroundColor) {
  auto* modal =
      new CustomAlertModal(title, children, std::move(backgroundColor), QApplication::activeWindow());
  showCentred(modal);
  return modal;
}

void CustomAlertModal::paintEvent(QPaintEvent*) { paintRounded(this, background_); }

void CustomAlertModal::resizeEvent(QResizeEvent* event) {
  QDialog::resizeEvent(event);
  shapeRounded(this);
}

// The warning text falls back to the translated default only when it is absent; an empty string
// that was passed in is shown as empty.
CustomDeleteConfirmationModal::CustomDeleteConfirmationModal(const QString& item,
                                                             std::optional<QString> warningText,
                                                             std::function<void()> onConfirm, QWidget* parent)
    : QWidget(parent) {
  // The 22 px icon and the 30 px gap leave at most 358 px for the warning. Its lines are measured
  // for 330 px, so the label's own word wrap has no reason to break them again. Change both widths
  // together.
  setFixedWidth(410);
  const auto& d = t().components.customDeleteConfirmationModal;
  auto* buttons = new QWidget(this);
  auto* row = new QHBoxLayout(buttons);
  row->setContentsMargins(0, 0, 0, 0);
  row->addStretch(1);
  // Cancelling only closes the dialog; onConfirm is not run.
  row->addWidget(action(
      d.cancel, Qt::transparent, QColor(0x82, 0x82, 0x82), [] { NavigationController::pop(); }, buttons));
  row->addSpacing(16);
  row->addWidget(
      action(d.delete_, QColor(0xFC, 0, 0), QColor(0xFC, 0, 0), confirm(std::move(onConfirm)), buttons));
  confirmBody(this, d.deleteItem({.item = item}) + QStringLiteral("?"), QStringLiteral("warningRed"),
              limited(warningText.value_or(d.text({.item = item})), 4, 330), buttons);
}

CustomUpdateConfirmationModal::CustomUpdateConfirmationModal(std::function<void()> onConfirm, QString version,
                                                             QWidget* parent)
    : QWidget(parent) {
  setFixedWidth(430);
  auto* buttons = new QWidget(this);
  auto* row = new QHBoxLayout(buttons);
  row->setContentsMargins(0, 0, 0, 0);
  row->addStretch(1);
  row->addWidget(action(
      QStringLiteral("Cancelar"), Qt::transparent, QColor(0x82, 0x82, 0x82),
      [] { NavigationController::pop(); }, buttons));
  row->addSpacing(16);
  row->addWidget(action(QStringLiteral("Atualizar"), QColor(0xEB, 0x6E, 0x2A), QColor(0xEB, 0x6E, 0x2A),
                        confirm(std::move(onConfirm)), buttons));
  confirmBody(this, QStringLiteral("Iniciar atualização?"), QStringLiteral("warning"),
              limited(QStringLiteral(
                          "Durante o processo o dispositivo ficará indisponível e poderá ser reiniciado. Não "
                          "remova o cabo ou interaja com o mesmo."),
                      5, 350),
              buttons);
  // An empty version adds no label and leaves the body as confirmBody built it.
  if (!version.isEmpty()) {
    QLabel* named = text(version, 16, QStringLiteral("white"), QFont::Medium);
    named->setObjectName(QStringLiteral("dialogVersion"));
    // Index 0 is the title row and index 1 the 32 px gap, so the version lands right under the
    // title with the gap after it. The cast holds because confirmBody has just installed a
    // QVBoxLayout.
    static_cast<QVBoxLayout*>(layout())->insertWidget(1, named);
  }
}

// There is no cancel button: closing without an export is left to the header's close button or a
// press outside the dialog.
CustomReportFileModal::CustomReportFileModal(std::function<void()> onCsv, std::function<void()> onExcel,
                                             QWidget* parent)
    : QWidget(parent) {
  setFixedWidth(430);
  auto* buttons = new QWidget(this);
  auto* row = new QHBoxLayout(buttons);
  row->setContentsMargins(0, 0, 0, 0);
  // Three equal stretches place the two buttons evenly across the width.
  row->addStretch(1);
  row->addWidget(action(QStringLiteral("Excel"), QColor(0xEB, 0x6E, 0x2A), QColor(0xEB, 0x6E, 0x2A),
                        confirm(std::move(onExcel)), buttons));
  row->addStretch(1);
  row->addWidget(action(QStringLiteral("Csv"), QColor(0xEB, 0x6E, 0x2A), QColor(0xEB, 0x6E, 0x2A),
                        confirm(std::move(onCsv)), buttons));
  row->addStretch(1);
  confirmBody(this, QStringLiteral("Exportar"), QStringLiteral("warning"),
              limited(QStringLiteral("Deseja exportar em qual extensão?"), 5, 350), buttons);
}

// The sizes are taken once from the window size passed in and do not follow later changes. For
// 1440 x 900 the header is 432 x 45 and the panel 403 x 270.
CustomMessageDescriptionsModal::CustomMessageDescriptionsModal(const QString& title, const QString& subtitle,
                                                               const QStringList& descriptions, QSize window,
                                                               QWidget* parent)
    : QWidget(parent) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  QWidget* head = header(title, this, 12);
  // The minimum of 30 px takes effect in windows less than 600 px high.
  head->setFixedSize(static_cast<int>(window.width() * 0.30),
                     std::max(30, static_cast<int>(window.height() * 0.05)));
  column->addWidget(head);
  auto* panel = new QScrollArea(this);
  panel->setFixedSize(static_cast<int>(window.width() * 0.28), static_cast<int>(window.height() * 0.30));
  panel->setFrameShape(QFrame::NoFrame);
  panel->setWidgetResizable(true);
  panel->setStyleSheet(
      QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: #222222; }"));
  auto* inner = new QWidget;
  auto* il = new QVBoxLayout(inner);
  il->addWidget(text(subtitle, 18, QStringLiteral("white")));
  il->addSpacing(16);
  for (const QString& d : descriptions) {
    auto* row = new QHBoxLayout;
    auto* dot = new QLabel(inner);
    dot->setFixedSize(8, 8);
    dot->setStyleSheet(QStringLiteral("background: white; border-radius: 4px;"));
    row->addWidget(dot, 0, Qt::AlignTop);
    row->addSpacing(16);
    // The 60 px held back make room for the dot, its gap and the margins. A 403 px panel measures
    // its lines for 343 px, and each description is cut after six of them.
    QLabel* line = limited(d, 6, panel->width() - 60, 16, QFont::Light);
    line->setObjectName(QStringLiteral("descriptionRow"));
    row->addWidget(line, 1);
    il->addLayout(row);
  }
  // Keeps a short list at the top of the panel.
  il->addStretch(1);
  panel->setWidget(inner);
  column->addWidget(panel);
}

CustomCancelDownloadConfirmationModal::CustomCancelDownloadConfirmationModal(const QString& test,
                                                                             std::function<void()> onConfirm,
                                                                             QWidget* parent)
    : QWidget(parent) {
  setFixedWidth(430);
  const auto& d = t().components.customAppTestDownload;
  auto* buttons = new QWidget(this);
  auto* row = new QHBoxLayout(buttons);
  row->setContentsMargins(0, 0, 0, 0);
  row->addStretch(1);
  // Wider than the other dialogs' buttons: these titles are longer. Both take the width the longer title
  // needs in the language shown, so that neither is cut.
  const QFontMetrics fm{QFont()};
  // The 32 px are room around the text. If the longer title measures 150 px, both buttons become
  // 182 px wide; titles up to 128 px keep the minimum of 160.
  const int width = std::max({160, fm.horizontalAdvance(d.keep) + 32, fm.horizontalAdvance(d.cancel) + 32});
  // Does the work of action() with the shared width in place of its fixed 105 px, and keeps the
  // same object name pattern.
  const auto button = [buttons, width](const QString& title, QColor background, QColor border,
                                       std::function<void()> onTap) {
    auto* b = new CustomButton({.title = title,
                                .width = width,
                                .height = 35,
                                .backgroundColor = background,
                                .borderColor = border,
                                .onTap = std::move(onTap)},
                               buttons);
    b->setObjectName(QStringLiteral("dialogButton:") + title);
    return b;
  };
  // Here "keep" is the harmless choice and only closes the dialog, while the red button titled
  // d.cancel runs onConfirm.
  row->addWidget(
      button(d.keep, Qt::transparent, QColor(0x82, 0x82, 0x82), [] { NavigationController::pop(); }));
  row->addSpacing(16);
  row->addWidget(button(d.cancel, QColor(0xFC, 0, 0), QColor(0xFC, 0, 0), confirm(std::move(onConfirm))));
  confirmBody(this, d.cancelTitle, QStringLiteral("warningRed"),
              limited(d.cancelText({.test = test}), 4, 330), buttons);
}
