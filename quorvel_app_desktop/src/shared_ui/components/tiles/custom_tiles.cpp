/*
 * Builds two painted tiles, a notification with a scrolling message and a titled description with
 * a control at its right, and a row of column titles with sort icons. The tiles share paintTile()
 * for their ground and cut long text by ElidedLabel or clipTextLines(). The title row keeps a
 * hover flag for each column; events from its cells change the flags, and redraw() works out
 * widths, colours and icons afresh from the flags, the options and the window's width.
 */
#include "shared_ui/components/tiles/custom_tiles.h"

#include "shared_ui/components/display/elided_label.h"

#include "domain/models/notification_model.h"
#include "shared_ui/components/buttons/custom_hover_icon_button.h"
#include "shared_ui/helpers/icon_helper.h"
#include "shared_ui/helpers/plain_label.h"
#include "shared_ui/styles/app_colors.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// To be called from the widget's own paintEvent(), the place where Qt allows painting on it.
void paintTile(QWidget* w) {
  QPainter p(w);
  p.setRenderHint(QPainter::Antialiasing);
  QPainterPath path;
  path.addRoundedRect(QRectF(w->rect()), 4, 4);
  p.fillPath(path, AppColors::panel);
}

// A label whose one line is cut with an ellipsis to the width it is given.
QLabel* elided(const QString& full, int px, const QColor& color, QWidget* parent) {
  auto* l = new ElidedLabel(full, parent);
  QFont f = l->font();
  f.setPixelSize(px);
  l->setFont(f);
  l->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(color.name(QColor::HexArgb)));
  // With this and the ignored width hint, the layout may make the label narrower than its text; a
  // long title would otherwise push the tile wider.
  l->setMinimumWidth(1);
  l->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  return l;
}

// Lines that are never wrapped, each cut with an ellipsis to the width the label is given.
class ClippedLines : public QLabel {
 public:
  ClippedLines(QString full, int maxLines, QWidget* parent)
      : QLabel(parent), full_(std::move(full)), maxLines_(maxLines) {
    setTextFormat(Qt::PlainText);
    setMinimumWidth(1);
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    // The width is not known yet, so this cut is by number of lines only and gives the label its
    // proper height.
    setText(clipTextLines(full_, font(), QWIDGETSIZE_MAX / 2, maxLines_));
  }

 protected:
  void resizeEvent(QResizeEvent* e) override {
    QLabel::resizeEvent(e);
    // Cut from the full text, not from the text shown, so a label that grows wider gets its words
    // back.
    setText(clipTextLines(full_, font(), width(), maxLines_));
    // The tooltip gives the full text only while something is missing from the label.
    setToolTip(text() != full_ ? full_ : QString());
  }

 private:
  QString full_;
  int maxLines_;
};

}  // namespace

// Keeps the first maxLines lines and cuts each to the width. With maxLines 3, the lines a, b, c, d
// become a, b and c with an ellipsis, while a, b, c stay as they are.
QString clipTextLines(const QString& text, const QFont& font, int width, int maxLines) {
  const QFontMetrics fm(font);
  QStringList lines = text.split('\n');
  const bool cut = lines.size() > maxLines;
  if (cut) lines = lines.mid(0, maxLines);
  for (int i = 0; i < lines.size(); ++i) {
    QString line = lines[i];
    // Marks the dropped lines even when the last kept one fits; it is added before the width is
    // measured, so the mark counts towards it.
    if (cut && i == lines.size() - 1) line += QChar(0x2026);
    lines[i] = fm.elidedText(line, Qt::ElideRight, width);
  }
  return lines.join('\n');
}

CustomNotificationTile::CustomNotificationTile(const NotificationModel& notification,
                                               std::function<void()> onClose, QWidget* parent)
    : QWidget(parent) {
  setObjectName(QStringLiteral("customNotificationTile"));
  setFixedHeight(80);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(12, 8, 12, 8);
  auto* top = new QHBoxLayout;
  auto* title = elided(notification.title, 18, Qt::white, this);
  title->setObjectName(QStringLiteral("notificationTitle"));
  top->addWidget(title, 1);
  auto* close = new CustomHoverIconButton({.icon = QStringLiteral("close"),
                                           .onTap = std::move(onClose),
                                           .size = 64,
                                           .forceSize = 12,
                                           .borderColor = Qt::transparent},
                                          this);
  close->setObjectName(QStringLiteral("notificationClose"));
  top->addWidget(close);
  column->addLayout(top);
  auto* scroll = new QScrollArea(this);
  scroll->setObjectName(QStringLiteral("notificationScroll"));
  scroll->setFrameShape(QFrame::NoFrame);
  // The message scrolls up and down only.
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->setWidgetResizable(true);
  scroll->setStyleSheet(
      QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
  QLabel* message = plainLabel(QString(), 16, AppColors::grey, nullptr);
  message->setObjectName(QStringLiteral("notificationMessage"));
  message->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  // The lines are cut to the tile's inner width once it is known.
  const QString full = notification.message;
  message->setText(clipTextLines(full, message->font(), QWIDGETSIZE_MAX / 2, 50));
  // The label was made without a parent; the scroll area takes ownership of it here.
  scroll->setWidget(message);
  column->addWidget(scroll, 1);
}

void CustomNotificationTile::paintEvent(QPaintEvent*) { paintTile(this); }

CustomTileWithWidget::CustomTileWithWidget(Options options, QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("customTileWithWidget"));
  setFixedHeight(options.height);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(16, 0, 16, 0);
  auto* column = new QVBoxLayout;
  column->setSpacing(4);
  // This stretch and its twin below the description keep the text centred in the fixed height.
  column->addStretch(1);
  auto* head = new QHBoxLayout;
  head->setSpacing(8);
  if (options.icon) {
    auto* icon = new QLabel(this);
    icon->setObjectName(QStringLiteral("tileIcon"));
    icon->setPixmap(IconHelper::build(*options.icon, 64, 16));
    head->addWidget(icon);
  }
  QLabel* title = plainLabel(options.title, 18, Qt::white, this);
  title->setObjectName(QStringLiteral("tileTitle"));
  head->addWidget(title, 1);
  column->addLayout(head);
  // The description takes the width the control leaves; its lines are cut there, not the tile.
  auto* description = new ClippedLines(options.description, 3, this);
  QFont df = description->font();
  // The label has only been cut by line count so far, so the font can still change; widths are
  // measured at the next resize.
  df.setPixelSize(16);
  description->setFont(df);
  description->setStyleSheet(
      QStringLiteral("color: %1; background: transparent;").arg(AppColors::grey.name(QColor::HexArgb)));
  description->setObjectName(QStringLiteral("tileDescription"));
  column->addWidget(description);
  column->addStretch(1);
  row->addLayout(column, 1);
  // The control may be null. It keeps its own width, since only the text column has a stretch, and
  // it becomes a child of this tile.
  if (options.trailing) row->addWidget(options.trailing, 0, Qt::AlignVCenter);
}

void CustomTileWithWidget::paintEvent(QPaintEvent*) { paintTile(this); }

CustomTileTitles::CustomTileTitles(Options options, QWidget* parent)
    : QWidget(parent), o_(std::move(options)), hovered_(static_cast<std::size_t>(o_.columns.size()), false) {
  setObjectName(QStringLiteral("customTileTitles"));
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(40, 0, 40, 0);
  row->setSpacing(0);
  const int count = static_cast<int>(o_.columns.size());
  for (int i = 0; i < count; ++i) {
    auto* cell = new QWidget(this);
    cell->setObjectName(QStringLiteral("tileColumn:%1").arg(i));
    auto* cl = new QHBoxLayout(cell);
    cl->setContentsMargins(0, 0, 0, 0);
    cl->setSpacing(4);
    QLabel* title = plainLabel(o_.columns[i], 16, AppColors::lightGrey, cell);
    cl->addWidget(title);
    titles_.push_back(title);
    QLabel* icon = nullptr;
    // The last column cannot be sorted, and so neither can a single one: it gets no icon, no event
    // filter and no hand cursor.
    if (i < count - 1) {
      icon = new QLabel(cell);
      cl->addWidget(icon);
      cell->installEventFilter(this);
      cell->setCursor(Qt::PointingHandCursor);
    }
    // A null is stored too, to keep the lists in step by index; redraw() and eventFilter() read it
    // as not sortable.
    icons_.push_back(icon);
    cl->addStretch(1);
    cells_.push_back(cell);
    row->addWidget(cell);
  }
  redraw();
}

bool CustomTileTitles::isSmall() const {
  const QWidget* w = window();
  // Measures the whole window, not this row.
  return w && w->width() < 1500;
}

std::vector<int> CustomTileTitles::columnShares() const {
  const int count = static_cast<int>(o_.columns.size());
  std::vector<int> shares;
  if (count == 0) return shares;
  shares.push_back(2);
  // Middle columns get 5 and the last 2, or 3 when there are more than four columns in a small
  // window. Five columns give 2, 5, 5, 5, 3 at a window width of 1400 and 2, 5, 5, 5, 2 at 1600.
  for (int i = 1; i < count; ++i) shares.push_back(i < count - 1 ? 5 : (count > 4 && isSmall() ? 3 : 2));
  return shares;
}

QString CustomTileTitles::sortIcon(int column) const {
  const auto i = static_cast<std::size_t>(column);
  // A column without an entry in orders gets the descending icon.
  const bool asc = i < o_.orders.size() && o_.orders[i] == Qt::AscendingOrder;
  QString name = asc ? QStringLiteral("sortAscending") : QStringLiteral("sortDescending");
  // The at() throws for a column outside the row, a negative one included.
  if (hovered_.at(i)) name += QStringLiteral("Hover");
  return name;
}

void CustomTileTitles::redraw() {
  auto* row = static_cast<QHBoxLayout*>(layout());
  // The first column takes 2 of 7 of the width; the others share 5 of 7 by their own shares.
  const std::vector<int> shares = columnShares();
  int rest = 0;
  for (std::size_t i = 1; i < shares.size(); ++i) rest += shares[i];
  for (std::size_t i = 0; i < cells_.size(); ++i) {
    // Five columns in a wide window have a rest of 17, so the stretches are 34, 25, 25, 25 and 10:
    // 34 of 119 is 2 of 7. For a single column the rest is 0, and the floor of 1 keeps its stretch
    // above zero.
    row->setStretch(static_cast<int>(i), i == 0 ? 2 * std::max(1, rest) : 5 * shares[i]);
    const bool sortable = icons_[i] != nullptr;
    const QColor color = sortable && hovered_[i] ? AppColors::grey : AppColors::lightGrey;
    titles_[i]->setStyleSheet(
        QStringLiteral("color: %1; background: transparent;").arg(color.name(QColor::HexArgb)));
    if (sortable) {
      // The object name follows the icon, so it changes with the order and the hover.
      icons_[i]->setObjectName(sortIcon(static_cast<int>(i)));
      icons_[i]->setPixmap(IconHelper::build(sortIcon(static_cast<int>(i)), 64, 24));
    }
  }
}

bool CustomTileTitles::eventFilter(QObject* watched, QEvent* event) {
  for (std::size_t i = 0; i < cells_.size(); ++i) {
    if (watched != cells_[i] || !icons_[i]) continue;
    switch (event->type()) {
      case QEvent::Enter:
        // The flag must change before redraw(), which picks the colour and the icon from it. The
        // event then goes on to the cell as usual.
        hovered_[i] = true;
        redraw();
        break;
      case QEvent::Leave:
        hovered_[i] = false;
        redraw();
        break;
      case QEvent::MouseButtonRelease:
        // The button is not checked, so a release of any one counts. A missing or empty callback
        // is passed over, and the event is consumed either way.
        if (i < o_.onSortTaps.size() && o_.onSortTaps[i]) o_.onSortTaps[i]();
        return true;
      default:
        break;
    }
  }
  return QWidget::eventFilter(watched, event);
}

void CustomTileTitles::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // The last column's share depends on the window's width, so it is worked out again when the row
  // changes size.
  redraw();
}

void CustomTileTitles::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // During construction the row may not have been in its final window yet, so the width test is
  // repeated once it is shown.
  redraw();
}
