/*
 * Provides two one-line summary tiles and the scrolling list of log entries. The summary tiles
 * settle their text in the constructor and share one painting routine, which fits a dot, the text
 * and a trailing part into the row. The list is built from child widgets instead. None of them
 * follows the model afterwards, so changed data needs a new widget.
 */
#include "device_screens/device/device_tiles.h"

#include "date_time_helper.h"
#include "device_screens/device/device_text.h"
#include "domain/models/device_model.h"
#include "i18n/translations.h"
#include "shared_ui/helpers/icon_pixmap.h"
#include "shared_ui/styles/app_colors.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

// The row of a summary tile: an optional dot, the text and an optional trailing text or icon.
void paintSummary(QWidget& w, bool hovered, const std::optional<QColor>& dot, const QString& text,
                  const QString& trailingText, const QString& trailingIcon) {
  QPainter p(&w);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(hovered ? AppColors::hoverTile : AppColors::panel);
  p.drawRoundedRect(w.rect(), 4, 4);
  // x is the left end of the free room and right, below, its right end. Dot and trailing parts
  // take their share first, and the main text gets what remains.
  int x = 20;
  const int mid = w.height() / 2;
  if (dot) {
    p.setBrush(*dot);
    p.drawEllipse(QRectF(x, mid - 3, 6, 6));
    x += 16;
  }
  QFont f = w.font();
  f.setPixelSize(14);
  p.setFont(f);
  p.setPen(Qt::white);
  // In a tile 400 wide with a dot and an icon, the icon covers 360 to 380, right drops to 350 and
  // the text has 350 - 36 = 314 pixels before it is elided.
  int right = w.width() - 20;
  if (!trailingIcon.isEmpty()) {
    p.drawPixmap(right - 20, mid - 10, iconPixmap(trailingIcon, 64, 20));
    right -= 30;
  }
  if (!trailingText.isEmpty()) {
    p.setPen(AppColors::accent);
    const int tw = QFontMetrics(f).horizontalAdvance(trailingText);
    p.drawText(QRect(right - tw, 0, tw, w.height()), Qt::AlignVCenter, trailingText);
    right -= tw + 10;
    p.setPen(Qt::white);
  }
  p.drawText(QRect(x, 0, right - x, w.height()), Qt::AlignVCenter | Qt::AlignLeft,
             QFontMetrics(f).elidedText(text, Qt::ElideRight, right - x));
}

// One line of plain text, cut with an ellipsis when too long.
class ElidedLine : public QWidget {
 public:
  ElidedLine(QString text, int pixelSize, QWidget* parent) : QWidget(parent), text_(std::move(text)) {
    QFont f = font();
    f.setPixelSize(pixelSize);
    setFont(f);
    // A small minimum lets the layout squeeze the line well below the length of its text.
    setMinimumWidth(20);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(QFontMetrics(f).height());
  }
  // Cut for the width at the time of the call, so the ellipsis follows a resize.
  QString shown() const { return fontMetrics().elidedText(text_, Qt::ElideRight, width()); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setPen(Qt::white);
    p.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter, shown());
  }

 private:
  QString text_;
};

}  // namespace

CustomDeviceUpdateTile::CustomDeviceUpdateTile(bool isUpdateAvailable, bool isLoading,
                                               std::function<void()> onTap, QWidget* parent)
    : PressableWidget(std::move(onTap), parent),
      isUpdateAvailable_(isUpdateAvailable),
      isLoading_(isLoading) {
  const auto& c = t().components.customDeviceUpdateTile;
  // Loading wins over the update flag: with both set, the tile still says that it is checking.
  text_ = isLoading ? c.checkingWarning : (isUpdateAvailable ? c.updateAvailable : c.noUpdate);
  setFixedHeight(57);
}

void CustomDeviceUpdateTile::paintEvent(QPaintEvent*) {
  if (isLoading_) {
    // No dot, hover colour or trailing text while loading, to match a tile that takes no taps.
    paintSummary(*this, false, std::nullopt, text_, {}, {});
    return;
  }
  paintSummary(*this, hovered(), isUpdateAvailable_ ? AppColors::accent : AppColors::success, text_,
               isUpdateAvailable_ ? t().components.customDeviceUpdateTile.learnMore : QString(), {});
}

CustomDeviceWarningTile::CustomDeviceWarningTile(const DeviceModel* device, std::function<void()> onTap,
                                                 bool isLoading, QWidget* parent)
    : PressableWidget(std::move(onTap), parent), isLoading_(isLoading) {
  const auto& c = t().components.customDeviceWarningTile;
  // The model is read here and not kept. While loading, dot_ stays unset, so the text starts at 20
  // instead of 36; a null model and one with an empty log take the same branch.
  if (isLoading) {
    text_ = c.checkingWarning;
  } else if (!device || device->logs.empty()) {
    text_ = c.warningGreen;
    dot_ = AppColors::success;
  } else {
    text_ = c.warningRed;
    dot_ = AppColors::failure;
  }
  setFixedHeight(57);
}

void CustomDeviceWarningTile::paintEvent(QPaintEvent*) {
  paintSummary(*this, hovered(), dot_, text_, {}, isLoading_ ? QString() : QStringLiteral("arrowRight"));
}

QColor CustomWarningTile::dotColor(const std::optional<DeviceLogTypeEnum>& type) {
  if (!type) return AppColors::grey;
  switch (*type) {
    case DeviceLogTypeEnum::warning:
      return AppColors::accent;
    case DeviceLogTypeEnum::info:
      return AppColors::success;
    case DeviceLogTypeEnum::error:
      return AppColors::failure;
  }
  // Reached by a value that matches none of the three cases.
  return AppColors::grey;
}

CustomWarningTile::CustomWarningTile(const DeviceModel& device, QWidget* parent) : QWidget(parent) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  if (device.logs.empty()) {
    auto* empty = deviceLabel(t().components.customWarningTile.emptyData, 16, AppColors::grey, this);
    empty->setAlignment(Qt::AlignCenter);
    column->addWidget(empty, 1);
    // The list is not built in this case, and rows_ stays 0.
    return;
  }
  auto* scroll = new QScrollArea(this);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  auto* body = new QWidget(scroll);
  auto* list = new QVBoxLayout(body);
  list->setContentsMargins(0, 0, 0, 0);
  list->setSpacing(4);
  for (const auto& log : device.logs) {
    auto* row = new QWidget(body);
    row->setObjectName(QStringLiteral("warningRow"));
    row->setFixedHeight(100);
    row->setAttribute(Qt::WA_StyledBackground);
    // The id selector keeps the panel colour and the round corners off the row's children.
    row->setStyleSheet(
        QStringLiteral("#warningRow { background: %1; border-radius: 4px; }").arg(AppColors::panel.name()));
    auto* rowColumn = new QVBoxLayout(row);
    rowColumn->setContentsMargins(20, 16, 20, 16);
    auto* first = new QHBoxLayout();
    auto* dot = new QWidget(row);
    dot->setFixedSize(5, 5);
    dot->setStyleSheet(QStringLiteral("background: %1; border-radius: 2px;").arg(dotColor(log.type).name()));
    first->addWidget(dot);
    first->addSpacing(10);
    // An entry without a message still gets its row, with an empty first line.
    auto* message = new ElidedLine(log.message.value_or(QString()), 16, row);
    message->setObjectName(QStringLiteral("warningMessage"));
    first->addWidget(message, 1);
    rowColumn->addLayout(first);
    // Second line: when the instrument logged it and its code.
    QStringList details;
    // Joining a list puts the dash only between parts that exist: a code of 17 without a time
    // reads "#17", and with neither part the label is empty.
    if (log.createdAt) details << DateTimeHelper::getDateAndTimeStringFromTimestamp(*log.createdAt);
    if (log.byte) details << QStringLiteral("#%1").arg(*log.byte);
    rowColumn->addWidget(deviceLabel(details.join(QStringLiteral(" - ")), 12, AppColors::grey, row));
    list->addWidget(row);
    ++rows_;
  }
  // Takes up the spare height, so a short list stays at the top with its 4 pixel gaps.
  list->addStretch(1);
  // The body must have its layout before this call; QScrollArea does not show a widget whose
  // layout is added later.
  scroll->setWidget(body);
  column->addWidget(scroll, 1);
}
