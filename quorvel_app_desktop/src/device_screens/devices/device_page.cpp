/*
 * Draws the devices page: a row of cards for the connected instruments and foldable groups for the
 * remembered ones. DeviceView listens to the cubit; a changed status rebuilds the whole frame,
 * other states rebuild the cards and, if the list differs from shownHistory_, the groups. Taps on
 * a card or a group's row both end in the cubit's handleDeviceRedirect. connected_ and history_
 * belong to the current frame, so buildFrame creates them before buildConnected and buildHistory
 * fill them.
 */
#include "device_screens/devices/device_page.h"

#include "device_screens/device/device_text.h"
#include "device_screens/device/instrument_cards.h"
#include "domain/models/device_model.h"
#include "i18n/translations.h"
#include "shared_ui/components/buttons/pressable_widget.h"
#include "shared_ui/components/display/custom_app_loading.h"
#include "shared_ui/components/display/custom_message_divider.h"
#include "shared_ui/helpers/icon_pixmap.h"
#include "shared_ui/styles/app_colors.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLayoutItem>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>

namespace {

void clearLayout(QLayout* layout) {
  // takeAt hands the item over, so it is deleted here. The widget goes through deleteLater because
  // a rebuild can start from a tap on that very widget.
  while (QLayoutItem* item = layout->takeAt(0)) {
    if (QWidget* w = item->widget()) w->deleteLater();
    delete item;
  }
}

// A pressable row of a tile: a name or the group's header.
class RowButton : public PressableWidget {
 public:
  RowButton(QString text, std::function<void()> onTap, int height, QWidget* parent, QString icon = {})
      : PressableWidget(std::move(onTap), parent), text_(std::move(text)), icon_(std::move(icon)) {
    setFixedHeight(height);
    setCursor(Qt::PointingHandCursor);
  }
  void setIcon(const QString& icon) {
    icon_ = icon;
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.fillRect(rect(), hovered() ? AppColors::hoverTile : AppColors::panel);
    QFont f = font();
    f.setPixelSize(16);
    p.setFont(f);
    p.setPen(Qt::white);
    // The text leaves 20 px free on the left and 50 on the right, hence the 70 px taken off for
    // the cut. The 20 px icon starts 40 px from the right edge, inside that free part.
    p.drawText(rect().adjusted(20, 0, -50, 0), Qt::AlignVCenter | Qt::AlignLeft,
               QFontMetrics(f).elidedText(text_, Qt::ElideRight, width() - 70));
    if (!icon_.isEmpty()) p.drawPixmap(width() - 40, height() / 2 - 10, iconPixmap(icon_, 64, 20));
  }

 private:
  QString text_;
  QString icon_;
};

}  // namespace

class CustomTileDevices::Header : public RowButton {
 public:
  using RowButton::RowButton;
};

CustomTileDevices::CustomTileDevices(const QString& title, DeviceModelList devices, DeviceCubit* cubit,
                                     QWidget* parent)
    : QWidget(parent), title_(title), devices_(std::move(devices)), cubit_(cubit) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  header_ = new Header(
      title_, [this] { toggle(); }, 56, this, QStringLiteral("arrowDown"));
  column->addWidget(header_);
  rows_ = new QWidget(this);
  auto* list = new QVBoxLayout(rows_);
  list->setContentsMargins(0, 0, 0, 0);
  list->setSpacing(0);
  // Entries are used without a null check; groupByType has already left out null devices. The row
  // passes its index to open, which looks the device up in devices_.
  for (int i = 0; i < static_cast<int>(devices_.size()); ++i) {
    list->addWidget(new RowButton(
        devices_[static_cast<std::size_t>(i)]->name, [this, i] { open(i); }, 50, rows_));
  }
  // Matches expanded_ and the "arrowDown" icon given to the header; toggle changes the three
  // together.
  rows_->setVisible(false);
  column->addWidget(rows_);
}

void CustomTileDevices::toggle() {
  expanded_ = !expanded_;
  rows_->setVisible(expanded_);
  header_->setIcon(expanded_ ? QStringLiteral("arrowUp") : QStringLiteral("arrowDown"));
}

void CustomTileDevices::open(int row) {
  // A missing cubit or a row outside the list makes the call do nothing.
  if (cubit_ && row >= 0 && row < static_cast<int>(devices_.size())) {
    cubit_->handleDeviceRedirect(devices_[static_cast<std::size_t>(row)]);
  }
}

// Groups stand in the order in which their types first appear: devices of types A, B, A give A
// with the first and third device, then B with the second. Devices without a type share one group
// with an empty title.
std::vector<std::pair<QString, DeviceModelList>> DeviceView::groupByType(const DeviceModelList& devices) {
  std::vector<std::optional<DeviceTypeEnum>> order;
  std::vector<std::pair<QString, DeviceModelList>> groups;
  for (const auto& d : devices) {
    if (!d) continue;
    std::size_t i = 0;
    while (i < order.size() && order[i] != d->type) ++i;
    // order[i] is the type of groups[i], so both lists must grow together.
    if (i == order.size()) {
      order.push_back(d->type);
      groups.emplace_back(d->type ? d->type->title().toUpper() : QString(), DeviceModelList{});
    }
    groups[i].second.push_back(d);
  }
  return groups;
}

DeviceView::DeviceView(std::shared_ptr<DeviceCubit> cubit, QWidget* parent)
    : QWidget(parent), cubit_(std::move(cubit)) {
  setObjectName(QStringLiteral("deviceView"));
  auto* root = new QVBoxLayout(this);
  root->setContentsMargins(0, 0, 0, 0);
  cubit_->listen(this, [this](const DeviceState& s) { onState(s); });
  // Draws the cubit's current state at once instead of waiting for the next one.
  onState(cubit_->state());
}

// Reads the tiles from the widget tree, so there is no separate list to keep up to date.
QList<CustomTileDevices*> DeviceView::historyTiles() const { return findChildren<CustomTileDevices*>(); }

void DeviceView::onState(const DeviceState& state) {
  // buildFrame fills both parts itself, so the method returns after it.
  if (shownStatus_ != state.status) {
    shownStatus_ = state.status;
    buildFrame(state);
    return;
  }
  buildConnected(state);
  const DeviceModelList current = state.historyDevices ? *state.historyDevices : DeviceModelList{};
  // An unchanged history keeps its tiles and which of them are unfolded; a rebuild would fold them
  // all.
  if (shownHistory_ != current) buildHistory(state);
}

QWidget* DeviceView::box(QWidget* content) {
  auto* holder = new QWidget(frame_);
  // A view that is not yet inside a window is its own window(), and its height says nothing, so
  // 720 is assumed, giving 180 px. A window of 1000 px gives 250, one of 400 px falls back to at
  // least 120.
  const QWidget* w = window();
  // A quarter of the window, but never less than the text's own line box (a low window cut it).
  holder->setFixedHeight(std::max({120, content->minimumHeight(), content->minimumSizeHint().height(),
                                   (w && w != this ? w->height() : 720) / 4}));
  auto* l = new QVBoxLayout(holder);
  l->setContentsMargins(0, 0, 0, 0);
  l->addWidget(content);
  return holder;
}

void DeviceView::buildFrame(const DeviceState& state) {
  if (frame_) frame_->deleteLater();
  auto* scroll = new QScrollArea(this);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  // Set before the parts are built, since the boxes, card row and tiles take frame_ as their
  // parent.
  frame_ = scroll;
  auto* body = new QWidget(scroll);
  auto* column = new QVBoxLayout(body);
  column->setContentsMargins(40, 30, 40, 30);
  column->setSpacing(16);
  const auto& texts = t().views.device;
  column->addWidget(new CustomMessageDivider({.title = texts.connected, .subtitle = texts.text}, body));
  connected_ = new QVBoxLayout();
  column->addLayout(connected_);
  column->addWidget(new CustomMessageDivider({.title = texts.other, .subtitle = texts.history}, body));
  history_ = new QVBoxLayout();
  history_->setSpacing(8);
  column->addLayout(history_);
  column->addStretch(1);
  scroll->setWidget(body);
  layout()->addWidget(scroll);
  buildConnected(state);
  buildHistory(state);
}

void DeviceView::buildConnected(const DeviceState& state) {
  clearLayout(connected_);
  // The old row is only waiting for deletion, and the loading and empty cases create no new one;
  // null keeps eventFilter away from it.
  connectedRow_ = nullptr;
  const auto& texts = t().views.device;
  if (state.status == DeviceStatus::loading) {
    connected_->addWidget(box(new CustomAppLoading({}, frame_)));
    return;
  }
  if (!state.connectedDevices || state.connectedDevices->empty()) {
    connected_->addWidget(box(new CustomMessageInfo({.message = texts.emptyData}, frame_)));
    return;
  }
  auto* row = new QScrollArea(frame_);
  row->setObjectName(QStringLiteral("connectedRow"));
  // A card is 225 px high with its margins, which leaves 25 px for the horizontal scroll bar.
  row->setFixedHeight(250);
  row->setFrameShape(QFrame::NoFrame);
  row->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  row->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  auto* cards = new QWidget(row);
  auto* line = new QHBoxLayout(cards);
  line->setContentsMargins(0, 0, 0, 0);
  line->setSpacing(0);
  // The plain pointer holds as long as the view does, because cubit_ shares ownership. Each card's
  // callback keeps its device alive through its own shared pointer.
  DeviceCubit* cubit = cubit_.get();
  for (const auto& device : *state.connectedDevices) {
    line->addWidget(new CustomDeviceCard(
        *device, [cubit, device] { cubit->handleDeviceRedirect(device); }, cards));
  }
  line->addStretch(1);
  // Called after the cards are in the layout, because the scroll area takes the widget at its own
  // size; it is not resized to the row, so many cards overflow and can be scrolled.
  row->setWidget(cards);
  // Mouse events of a scroll area arrive at its viewport, so the filter for dragging is set there.
  row->viewport()->installEventFilter(this);
  connectedRow_ = row;
  connected_->addWidget(row);
}

void DeviceView::buildHistory(const DeviceState& state) {
  clearLayout(history_);
  shownHistory_ = state.historyDevices ? *state.historyDevices : DeviceModelList{};
  if (state.status == DeviceStatus::loading) {
    // An empty optional differs from any list, even an empty one, so the loading sign is never
    // mistaken for a drawn history.
    shownHistory_.reset();
    history_->addWidget(box(new CustomAppLoading({}, frame_)));
    return;
  }
  if (shownHistory_->empty()) {
    history_->addWidget(box(new CustomMessageInfo({.message = t().views.device.emptyData}, frame_)));
    return;
  }
  for (auto& [title, devices] : groupByType(*shownHistory_)) {
    history_->addWidget(new CustomTileDevices(title, devices, cubit_.get(), frame_));
  }
}

bool DeviceView::eventFilter(QObject* watched, QEvent* event) {
  // A horizontal drag on the row of cards moves it; it continues from where the row stood.
  if (connectedRow_ && watched == connectedRow_->viewport()) {
    auto* bar = connectedRow_->horizontalScrollBar();
    if (event->type() == QEvent::MouseButtonPress) {
      const auto* e = static_cast<QMouseEvent*>(event);
      initial_ = last_ = e->position().x();
      current_ = std::max(0.0, static_cast<double>(bar->value()));
      bar->setValue(static_cast<int>(current_));
    } else if (event->type() == QEvent::MouseMove &&
               (static_cast<QMouseEvent*>(event)->buttons() & Qt::LeftButton)) {
      last_ = static_cast<QMouseEvent*>(event)->position().x();
      // The distance is measured from the press, not from the last move: with the bar at 100, a
      // press at x 300 and a move to 250 give 150. Values below 0 are raised to 0, and the scroll
      // bar limits the upper end itself.
      offset_ = initial_ - last_;
      bar->setValue(static_cast<int>(std::max(0.0, current_ + offset_)));
    }
  }
  // The drag does not consume the event, so the viewport still gets it unless the base class
  // filters it.
  return QWidget::eventFilter(watched, event);
}

DevicePage::DevicePage(std::shared_ptr<DeviceCubit> cubit, QWidget* parent) : QWidget(parent) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  // The page adds no state of its own; its share of the cubit moves on to the view.
  view_ = new DeviceView(std::move(cubit), this);
  column->addWidget(view_);
}
