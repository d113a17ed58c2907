/*
 * Draws an instrument's picture tile, its storage bar, its information panel and its activity
 * feed. Each constructor copies what it shows out of the model and keeps no pointer to it, so new
 * data needs a new card. The storage and information cards treat a null model like loading and put
 * placeholders where the values would be. The picture tile paints everything itself, while the
 * others are built from child widgets.
 */
#include "device_screens/device/instrument_cards.h"

#include "date_time_helper.h"
#include "device_screens/device/device_text.h"
#include "i18n/translations.h"
#include "kavel_processing/models/kavel_model.h"
#include "shared_ui/components/buttons/custom_simple_text_button.h"
#include "shared_ui/components/display/custom_app_loading.h"
#include "shared_ui/helpers/icon_pixmap.h"
#include "shared_ui/styles/app_colors.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QVBoxLayout>

#include <cmath>

namespace {

// An instrument without a known type gives an empty title, so callers need no check of their own.
QString typeTitle(const DeviceModel& d) { return d.type ? d.type->title() : QString(); }

// A thin horizontal rule.
QWidget* divider(QWidget* parent) {
  auto* w = new QWidget(parent);
  w->setFixedHeight(1);
  QColor c = AppColors::lightGrey;
  c.setAlphaF(0.14F);
  // HexArgb writes the alpha into the colour string; the default name() would drop it and make the
  // rule opaque.
  w->setStyleSheet(QStringLiteral("background: %1;").arg(c.name(QColor::HexArgb)));
  return w;
}

}  // namespace

// ---- CustomDeviceCard ----

CustomDeviceCard::CustomDeviceCard(const DeviceModel& device, std::function<void()> onTap, QWidget* parent)
    : PressableWidget(std::move(onTap), parent),
      type_(typeTitle(device).toUpper()),
      name_(device.name.toUpper()) {
  setFixedSize(sizeHint());
  setCursor(Qt::PointingHandCursor);
}

void CustomDeviceCard::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  // Inset by kMargin, which leaves a border around the tile for the shadow.
  const QRectF tile(kMargin, kMargin, kWidth, kHeight);
  QPainterPath clip;
  clip.addRoundedRect(tile, 8, 8);
  // Soft shadow under the tile.
  p.fillPath(clip.translated(0, 3), QColor(0, 0, 0, 70));
  // Set after the shadow, which reaches below the tile and would be cut off. From here on the
  // picture and the veils get the rounded corners.
  p.setClipPath(clip);
  const QPixmap picture(assetPath(QStringLiteral("assets/images/kavel/device.png")));
  if (!picture.isNull()) {
    p.drawPixmap(tile.toRect(), picture.scaled(tile.size().toSize(), Qt::KeepAspectRatioByExpanding,
                                               Qt::SmoothTransformation));
  } else {
    p.fillRect(tile, AppColors::panel);
  }
  p.fillRect(tile, QColor(0, 0, 0, 153));  // 60 % veil
  // Goes over the dark veil, so hovering lightens the picture by about 8 % (20 of 255).
  if (hovered()) p.fillRect(tile, QColor(255, 255, 255, 20));
  // The texts are placed by their own rectangles and need no rounded clip.
  p.setClipping(false);
  p.setPen(Qt::white);
  p.setFont(cardFont(font(), 24));
  p.drawText(typeArea(), Qt::AlignLeft | Qt::AlignTop, type_);
  p.setFont(cardFont(font(), 20));
  p.drawText(nameArea(), Qt::AlignLeft | Qt::AlignTop, shownName());
}

// Takes the font by value, so the widget's own font stays as it is. Painting and measuring both go
// through here; with different sizes the text areas would no longer match what is drawn.
QFont CustomDeviceCard::cardFont(QFont base, int pixelSize) {
  base.setPixelSize(pixelSize);
  return base;
}

// Both texts start 30 px into the tile and end before the instrument in the picture.
QRect CustomDeviceCard::typeArea() const {
  const QFontMetrics m(cardFont(font(), 24));
  // The room ends 10 pixels before kPictureLeft and starts 30 into the tile, so it is kPictureLeft
  // - 40. A short type gets a rectangle of just its own width.
  const int room = kPictureLeft - 30 - 10;
  return QRect(kMargin + 30, kMargin + 30, std::min(room, m.horizontalAdvance(type_)), m.height());
}

QRect CustomDeviceCard::nameArea() const {
  const QFontMetrics m(cardFont(font(), 20));
  // Measures the shortened name, not the full one, so the width already respects the room before
  // the picture and needs no limit here.
  return QRect(kMargin + 30, kMargin + 62, m.horizontalAdvance(shownName()), m.height());
}

QString CustomDeviceCard::shownName() const {
  // Uses the same room as typeArea; the two have to change together to keep both lines clear of
  // the picture.
  return QFontMetrics(cardFont(font(), 20)).elidedText(name_, Qt::ElideRight, kPictureLeft - 30 - 10);
}

// ---- CustomStorageDeviceCard ----

int CustomStorageDeviceCard::freePercent(std::int64_t freeStorage, std::int64_t totalStorage) {
  // A zero or negative size on either side counts as nothing free, which also keeps the division
  // away from a zero total.
  if (freeStorage < 1 || totalStorage < 1) return 0;
  // Rounded to the nearest whole percent, halves upwards: 1 free of 8 is 12.5 and gives 13, and 1
  // free of 1000 gives 0.
  return static_cast<int>(
      std::lround(static_cast<double>(freeStorage) / static_cast<double>(totalStorage) * 100.0));
}

CustomStorageDeviceCard::CustomStorageDeviceCard(const KavelModel* device, bool isLoading, QWidget* parent)
    : QWidget(parent) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(10);
  column->addWidget(
      deviceLabel(t().components.customStorageDeviceCard.storage, 20, Qt::white, this, QFont::Medium));
  auto* figures = new QHBoxLayout();
  figures->setContentsMargins(0, 0, 0, 0);
  const auto& texts = t().components.customStorageDeviceCard;
  // The placeholders have the same places as the two texts, one at each end of the line.
  if (isLoading || !device) {
    figures->addWidget(new CustomLoadingShimmer(16, 160, this));
    figures->addStretch(1);
    figures->addWidget(new CustomLoadingShimmer(16, 100, this));
  } else {
    const auto total = device->info.totalStorage;
    const auto freeSize = device->info.freeStorage;
    used_ = texts.totalStorage(
        {.usedSize = QString::number(total - freeSize), .totalSize = QString::number(total)});
    free_ = texts.freeStorage({.freeSize = QString::number(freeSize)});
    figures->addWidget(deviceLabel(used_, 14, AppColors::lightGrey, this));
    figures->addStretch(1);
    figures->addWidget(deviceLabel(free_, 14, AppColors::lightGrey, this));
    // The bar shows the used part: with 24 free of 32 the text says 8 used, freePercent gives 75
    // and 25 is filled.
    filled_ = 100 - freePercent(freeSize, total);
  }
  column->addLayout(figures);

  // The frame is added while loading too, without its parts, so the card keeps its shape.
  bar_ = new QWidget(this);
  bar_->setObjectName(QStringLiteral("storageBar"));
  bar_->setFixedHeight(15);
  // Bound to the bar's id, since a bare rule would also draw a border around the two parts inside.
  bar_->setStyleSheet(QStringLiteral("#storageBar { border: 1px solid white; }"));
  auto* parts = new QHBoxLayout(bar_);
  parts->setContentsMargins(1, 1, 1, 1);
  parts->setSpacing(0);
  if (!isLoading && device) {
    auto* used = new QWidget(bar_);
    used->setStyleSheet(QStringLiteral("background: %1;").arg(AppColors::accent.name()));
    auto* rest = new QWidget(bar_);
    // The percentages serve as stretch factors: 25 and 75 split the bar one to three at any width,
    // and a resize needs no code.
    parts->addWidget(used, filled_);
    parts->addWidget(rest, 100 - filled_);
  }
  column->addWidget(bar_);
}

// The constructor fills these texts only when it has a model and is not loading.
QString CustomStorageDeviceCard::usedText() const { return used_; }
QString CustomStorageDeviceCard::freeText() const { return free_; }

// ---- CustomDeviceInfoSettingsCard ----

CustomDeviceInfoSettingsCard::CustomDeviceInfoSettingsCard(const KavelModel* device, bool isLoading,
                                                           int windowWidth, QWidget* parent)
    : QWidget(parent) {
  const bool small = isSmallWindow(windowWidth);
  // A larger window gets one more empty share below the rows. The picture then has 5 of 11 shares
  // of the height, against 5 of 10 in a small window.
  bottomShare_ = !small;
  setFixedWidth(panelWidth(small));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  if (isLoading || !device) {
    // Has the same stretch as the picture, so the rows below take the same share of the height in
    // both states.
    column->addWidget(new CustomAppLoading({}, this), 5);
  } else {
    auto* picture = new QLabel(this);
    picture->setAlignment(Qt::AlignCenter);
    const QPixmap front(assetPath(QStringLiteral("assets/images/kavel/front.png")));
    if (!front.isNull()) {
      // Scaled down by a fixed factor: artwork 540 pixels high is shown at 200.
      picture->setPixmap(front.scaled(front.size() / 2.7, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    }
    // Named even when the pixmap is missing, because paintEvent finds the label by this name to
    // draw the outline in its place.
    picture->setObjectName(QStringLiteral("devicePicture"));
    column->addWidget(picture, 5);
  }

  const auto& labels = t().components.customDeviceInfoSettingsCard;
  // Titles and values_ are matched by index. A new title needs its value at the same position
  // below, or values_[i] runs past the end.
  const QStringList titles = {labels.deviceName, labels.model, labels.version, labels.serialNumber,
                              labels.deviceTime};
  if (device && !isLoading) {
    values_ = {device->name.toUpper(), typeTitle(*device).toUpper(), device->version.getVersion(),
               device->serialNumber,
               DateTimeHelper::getDateAndTimeStringFromTimestamp(device->deviceTimeAt,
                                                                 QStringLiteral("HH:mm - dd/MM/yyyy"))};
  }
  const int side = sideMargin(small);
  for (int i = 0; i < titles.size(); ++i) {
    auto* row = new QWidget(this);
    auto* rowColumn = new QVBoxLayout(row);
    rowColumn->setContentsMargins(side, 0, side, 0);
    auto* line = new QHBoxLayout();
    auto* title = deviceLabel(titles[i], 16, AppColors::grey, row);
    title->setObjectName(QStringLiteral("infoTitle%1").arg(i));
    line->addWidget(title);
    // An empty list means loading or no model; the titles are shown all the same, each with a
    // shimmer in place of its value.
    if (values_.isEmpty()) {
      line->addStretch(1);
      line->addWidget(new CustomLoadingShimmer(16, 100, row));
    } else {
      // The value takes all the room its title leaves (it is right-aligned): a stretch beside it would
      // take half of that and wrap a date that fits.
      auto* value = deviceLabel(values_[i], 16, Qt::white, row);
      value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
      value->setWordWrap(true);
      // Room for two wrapped lines: a line spacing of 19 gives 40 pixels.
      value->setMaximumHeight(QFontMetrics(value->font()).lineSpacing() * 2 + 2);
      value->setObjectName(QStringLiteral("infoValue%1").arg(i));
      line->addWidget(value, 1);
    }
    // The stretches above and below centre the line in its row and keep the rule at the bottom
    // edge.
    rowColumn->addStretch(1);
    rowColumn->addLayout(line);
    rowColumn->addStretch(1);
    rowColumn->addWidget(divider(row));
    column->addWidget(row, 1);
  }
  if (bottomShare_) column->addStretch(1);
}

void CustomDeviceInfoSettingsCard::paintEvent(QPaintEvent*) {
  QPainter p(this);
  QColor c = AppColors::panel;
  c.setAlphaF(0.6F);
  p.fillRect(rect(), c);
  // The first lookup fails while loading, when no picture label exists, so no outline is drawn
  // behind the loading indicator.
  if (findChild<QLabel*>(QStringLiteral("devicePicture")) &&
      findChild<QLabel*>(QStringLiteral("devicePicture"))->pixmap().isNull()) {
    // No artwork installed: a plain outline of the instrument stands in for it.
    const auto* pic = findChild<QLabel*>(QStringLiteral("devicePicture"));
    // The label is a direct child of the card, so its geometry is already in the coordinates this
    // painter uses.
    const QRect area = pic->geometry();
    // A label 200 high gives a body 160 high and 80 wide, centred in it by stepping back 40 and 80
    // from the middle.
    const int h = area.height() * 8 / 10;
    const QRect body(area.center().x() - h / 4, area.center().y() - h / 2, h / 2, h);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(AppColors::grey, 2));
    p.setBrush(QColor(0x33, 0x33, 0x33));
    p.drawRoundedRect(body, 18, 18);
    p.setBrush(QColor(0x11, 0x11, 0x11));
    // Insets by an eighth at the left, top and right and by half at the bottom: a body of 80 by
    // 160 gets a screen of 60 by 60 in its upper half.
    p.drawRoundedRect(
        body.adjusted(body.width() / 8, body.height() / 8, -body.width() / 8, -body.height() / 2), 6, 6);
  }
}

// ---- CustomDeviceActivitiesCard ----

QString CustomDeviceActivitiesCard::listTimeHelper(std::int64_t createdAt, std::int64_t now) {
  // Works in milliseconds and cuts each unit down to whole numbers. An age of 90 minutes is
  // 5400000, which gives 90 minutes, 1 hour and 0 days and reads as one hour; 47 hours read as one
  // day.
  const std::int64_t diff = now - DateTimeHelper::assertTimestamp(createdAt);
  const std::int64_t minutes = diff / 60000;
  const std::int64_t hours = minutes / 60;
  const std::int64_t days = hours / 24;
  const auto& c = t().components.customDeviceActivitiesCard;
  // The largest unit that reaches 1 is used, so days have to be tested before hours.
  if (days >= 1) return days == 1 ? c.day({.count = days}) : c.days({.count = days});
  if (hours >= 1) return hours == 1 ? c.hour({.count = hours}) : c.hours({.count = hours});
  // 0 and 1 both take the singular text.
  return minutes < 2 ? c.minute({.count = minutes}) : c.minutes({.count = minutes});
}

CustomDeviceActivitiesCard::CustomDeviceActivitiesCard(std::vector<DeviceActivityModel> activities,
                                                       QWidget* parent)
    : QWidget(parent) {
  const auto& texts = t().components.customDeviceActivitiesCard;
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  auto* header = new QWidget(this);
  header->setFixedHeight(57);
  header->setStyleSheet(QStringLiteral("background: %1;").arg(AppColors::hoverTile.name()));
  auto* headerRow = new QHBoxLayout(header);
  headerRow->setContentsMargins(20, 0, 20, 0);
  headerRow->addWidget(deviceLabel(texts.deviceActivity, 16, Qt::white, header, QFont::Medium));
  column->addWidget(header);

  if (activities.empty()) {
    column->addSpacing(32);
    auto* empty = deviceLabel(texts.emptyData, 14, AppColors::grey, this);
    empty->setAlignment(Qt::AlignHCenter);
    column->addWidget(empty);
    column->addStretch(1);
    // With no activities, connectors_ gets no entries and no scroll area is made.
    return;
  }
  auto* scroll = new QScrollArea(this);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  // Has no selector, so it reaches the widgets inside as well and lets the card's own fill show
  // through; the line pieces set their background themselves.
  scroll->setStyleSheet(QStringLiteral("background: transparent;"));
  auto* body = new QWidget(scroll);
  auto* list = new QVBoxLayout(body);
  list->setContentsMargins(28, 10, 10, 10);
  list->setSpacing(0);
  // Taken once before the loop, so that all ages are measured from the same moment.
  const std::int64_t now = DateTimeHelper::getTimestamp();
  for (std::size_t i = 0; i < activities.size(); ++i) {
    const auto& a = activities[i];
    const bool above = i > 0;
    const bool below = i + 1 < activities.size();
    // Records whether a line piece is shown above and below the icon. Three activities give (no,
    // yes), (yes, yes) and (yes, no); a single one gives (no, no).
    connectors_.emplace_back(above, below);
    auto* row = new QWidget(body);
    auto* rowLayout = new QHBoxLayout(row);
    rowLayout->setContentsMargins(0, 0, 0, 0);
    rowLayout->setSpacing(28);
    auto* line = new QWidget(row);
    auto* lineColumn = new QVBoxLayout(line);
    lineColumn->setContentsMargins(0, 0, 0, 0);
    lineColumn->setSpacing(0);
    const auto connector = [line](bool shown) {
      // The holder is returned even when nothing is shown in it. Its 30 pixels keep each icon at
      // the same height in its row, including the first and the last.
      auto* holder = new QWidget(line);
      holder->setFixedSize(40, 30);
      if (shown) {
        auto* bar = new QWidget(holder);
        // 19 + 2 + 19 fills the 40 pixel holder, so the line runs through the middle of the icon.
        bar->setGeometry(19, 0, 2, 30);
        bar->setObjectName(QStringLiteral("activityLine"));
        bar->setStyleSheet(QStringLiteral("background: %1;").arg(AppColors::grey.name()));
      }
      return holder;
    };
    // Piece, icon and piece add up to 30 + 40 + 30 = 100 pixels. With no margins or spacing
    // between rows, the lower piece of one row meets the upper piece of the next.
    lineColumn->addWidget(connector(above));
    auto* icon = new QLabel(line);
    icon->setPixmap(iconPixmap(a.type.icon(), 64, 40));
    icon->setFixedSize(40, 40);
    lineColumn->addWidget(icon);
    lineColumn->addWidget(connector(below));
    rowLayout->addWidget(line);

    auto* block = new QWidget(row);
    block->setFixedHeight(70);
    auto* blockColumn = new QVBoxLayout(block);
    blockColumn->setContentsMargins(0, 0, 0, 0);
    blockColumn->addStretch(1);
    blockColumn->addWidget(deviceLabel(a.title.value_or(QString()), 14, Qt::white, block));
    auto* when = new QHBoxLayout();
    when->setSpacing(6);
    when->addWidget(deviceLabel(listTimeHelper(a.createdAt.value_or(0), now), 12, AppColors::grey, block));
    // The url decides only whether the bullet and the button appear; a missing and an empty one
    // both leave just the age.
    if (a.url && !a.url->isEmpty()) {
      when->addWidget(deviceLabel(QStringLiteral("\u2022"), 12, AppColors::grey, block));
      QFont f;
      f.setPixelSize(12);
      // The activity carries no target the program can open yet, so the button has no action.
      when->addWidget(new CustomSimpleTextButton({.text = texts.accessReport,
                                                  .onTap = [] {},
                                                  .font = f,
                                                  .textColor = AppColors::accent,
                                                  .padding = {}},
                                                 block));
    }
    when->addStretch(1);
    blockColumn->addLayout(when);
    blockColumn->addStretch(1);
    rowLayout->addWidget(block, 1);
    list->addWidget(row);
  }
  // Without this a short list would be spread over the spare height, and gaps would open in the
  // line between the icons.
  list->addStretch(1);
  scroll->setWidget(body);
  column->addWidget(scroll, 1);
}

void CustomDeviceActivitiesCard::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), AppColors::panel);
}
