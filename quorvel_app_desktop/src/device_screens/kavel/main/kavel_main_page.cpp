/*
 * Draws an instrument's main page from the states of KavelCubit and changes nothing in the model.
 * A change of status rebuilds the whole content, while a further state with the same status
 * rebuilds only the storage card and the tiles below the information row. Crossing a width
 * threshold also rebuilds everything, because the column shares are fixed when the widgets are
 * made. The layouts kept as members point into the current content widget and are replaced along
 * with it.
 */
#include "device_screens/kavel/main/kavel_main_page.h"

#include "date_time_helper.h"
#include "device_screens/device/device_text.h"
#include "device_screens/device/device_tiles.h"
#include "device_screens/device/instrument_cards.h"
#include "device_screens/kavel/kavel_cubit.h"
#include "i18n/translations.h"
#include "navigation/controllers/navigation_controller.h"
#include "shared_ui/components/display/custom_app_loading.h"
#include "shared_ui/components/display/custom_message_divider.h"
#include "shared_ui/styles/app_colors.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLayoutItem>
#include <QPainter>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace {

// The dark rounded box a calibration date stands in. It draws itself: the value's label lets what is
// behind it show through, so a style set on the label is never drawn.
class CalibrationBox : public QWidget {
 public:
  CalibrationBox(QLabel* value, QWidget* parent) : QWidget(parent) {
    // The name follows the label's, so the label "informationValue1" stands in
    // "informationValue1Box"; the label must have its name before it is passed in.
    setObjectName(value->objectName() + QStringLiteral("Box"));
    auto* l = new QVBoxLayout(this);
    l->setContentsMargins(0, 0, 0, 0);
    l->addWidget(value);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(AppColors::panelDark);
    p.drawRoundedRect(QRectF(rect()), kRadius, kRadius);
  }

 private:
  static constexpr qreal kRadius = 4;
};

// Empties a layout but keeps the layout itself for refilling. Widgets go through deleteLater, so
// one whose own signal led to the rebuild survives until control is back in the event loop. For a
// nested layout the item is the layout itself, so it is emptied first and then deleted as the
// item.
void clearLayout(QLayout* layout) {
  while (QLayoutItem* item = layout->takeAt(0)) {
    if (QWidget* w = item->widget()) w->deleteLater();
    if (QLayout* inner = item->layout()) clearLayout(inner);
    delete item;
  }
}

}  // namespace

KavelMainView::KavelMainView(std::shared_ptr<KavelCubit> cubit, QWidget* parent)
    : QWidget(parent), cubit_(std::move(cubit)) {
  setObjectName(QStringLiteral("kavelMainView"));
  auto* root = new QVBoxLayout(this);
  root->setContentsMargins(0, 0, 0, 0);
  cubit_->listen(this, [this](const KavelState& s) { onState(s); });
  // shownStatus_ is still empty here, so this first call differs from whatever the status is and
  // builds the full content.
  onState(cubit_->state());
}

// The thresholds are measured on the top-level window, not on this view, which is narrower by the
// side bar. A view that is itself the window uses its own width.
int KavelMainView::windowWidth() const {
  const QWidget* w = window();
  return w && w != this ? w->width() : width();
}

void KavelMainView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // Both widths have their threshold: the right column's shares (1440) and the card's own (1500).
  const int width = windowWidth();
  // Rebuilds only when a threshold is crossed: going from 1430 to 1450 turns wide_ on, while going
  // from 1300 to 1400 leaves it as it is. The notice for a missing instrument is left out because
  // it does not depend on the width, and buildAll returns for it before it updates wide_ and
  // smallCard_.
  if (shownStatus_ && (*shownStatus_ == KavelStatus::loading || *shownStatus_ == KavelStatus::initial) &&
      ((width >= kWideWindow) != wide_ || CustomDeviceInfoSettingsCard::isSmallWindow(width) != smallCard_)) {
    buildAll(cubit_->state());
  }
}

void KavelMainView::onState(const KavelState& state) {
  if (shownStatus_ != state.status) {
    shownStatus_ = state.status;
    buildAll(state);
  } else if (dynamic_) {
    buildDynamic(state);
  }
}

void KavelMainView::buildAll(const KavelState& state) {
  if (content_) content_->deleteLater();
  content_ = new QWidget(this);
  layout()->addWidget(content_);
  // These point into the content just scheduled for deletion, so they are reset before the early
  // return below can leave them dangling.
  dynamic_ = nullptr;
  infoRow_ = nullptr;
  infoValues_.clear();
  if (showsNoInstrument(state)) {
    auto* column = new QVBoxLayout(content_);
    column->addWidget(new CustomMessageInfo({.message = t().views.kavelMain.emptyData}, content_));
    return;
  }
  wide_ = windowWidth() >= kWideWindow;
  smallCard_ = CustomDeviceInfoSettingsCard::isSmallWindow(windowWidth());
  const bool loading = state.status == KavelStatus::loading;
  auto* row = new QHBoxLayout(content_);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  // The card scrolls on its own when the window is too low for its picture and its five rows.
  auto* card = new CustomDeviceInfoSettingsCard(state.kavel.get(), loading, windowWidth());
  card->setMinimumHeight(CustomDeviceInfoSettingsCard::kMinimumHeight);
  auto* left = new QScrollArea(content_);
  left->setObjectName(QStringLiteral("infoCardScroll"));
  left->setWidgetResizable(true);
  left->setFrameShape(QFrame::NoFrame);
  left->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  left->setStyleSheet(
      QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
  left->setWidget(card);
  // Room for the vertical scroll bar is added to the card's width, so the bar does not cover the
  // card when it appears.
  left->setFixedWidth(card->width() + left->verticalScrollBar()->sizeHint().width());
  row->addWidget(left);
  row->addStretch(1);

  auto* scroll = new QScrollArea(content_);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto* body = new QWidget(scroll);
  auto* bodyRow = new QHBoxLayout(body);
  bodyRow->setContentsMargins(0, 60, 0, 20);
  auto* column = new QVBoxLayout();
  column->setSpacing(30);
  // The shares nest: the outer row splits the width beside the card 1 to 15, and this row splits
  // its part 14 to 1. With 1600 pixels beside the card, that is about a gap of 100, a column of
  // 1400 and another 100 at the right.
  bodyRow->addLayout(column, 14);
  bodyRow->addStretch(1);

  // Storage first, then the information row that only a change of status rebuilds, then the rest.
  auto* storage = new QVBoxLayout();
  column->addLayout(storage);
  column->addWidget(buildInformationRow(state));
  dynamic_ = new QVBoxLayout();
  dynamic_->setSpacing(30);
  column->addLayout(dynamic_);
  column->addStretch(1);
  scroll->setWidget(body);
  row->addWidget(scroll, 15);
  // Must be set before buildDynamic, which clears and refills storage_ as well as dynamic_.
  storage_ = storage;
  buildDynamic(state);
}

QWidget* KavelMainView::buildInformationRow(const KavelState& state) {
  const bool loading = state.status == KavelStatus::loading;
  const auto& texts = t().views.kavelMain;
  auto* holder = new QWidget(content_);
  infoRow_ = new QHBoxLayout(holder);
  infoRow_->setContentsMargins(0, 0, 0, 0);
  infoRow_->setSpacing(20);
  const KavelModel* model = state.kavel.get();
  const QString stored = model ? QString::number(model->tests.size()) : QString();
  const QString last = loading || !model
                           ? QString()
                           : DateTimeHelper::getDateStringFromTimestamp(model->info.lastCalibrationAt, true);
  const QString next = loading || !model
                           ? QString()
                           : DateTimeHelper::getDateStringFromTimestamp(model->info.nextCalibrationAt, true);
  // While loading, the list stays empty as buildAll left it, and shimmers stand in for the values.
  if (!loading) infoValues_ = {stored, last, next};
  const QStringList titles = {texts.storedTests, texts.lastCalibration, texts.nextCalibration};
  const QStringList values = {stored, last, next};
  for (int i = 0; i < 3; ++i) {
    auto* item = new QWidget(holder);
    auto* itemColumn = new QVBoxLayout(item);
    itemColumn->setContentsMargins(0, 0, 0, 0);
    itemColumn->addWidget(deviceLabel(titles[i], 14, AppColors::lightGrey, item));
    if (loading) {
      itemColumn->addWidget(new CustomLoadingShimmer(30, 120, item));
    } else {
      auto* value = deviceLabel(values[i], 18, Qt::white, item, QFont::Medium);
      value->setObjectName(QStringLiteral("informationValue%1").arg(i));
      value->setFixedHeight(40);
      // Only the two dates get the dark box; the number of stored tests at index 0 stands plain.
      if (i > 0) {
        value->setAlignment(Qt::AlignCenter);
        itemColumn->addWidget(new CalibrationBox(value, item));
      } else {
        itemColumn->addWidget(value);
      }
    }
    infoRow_->addWidget(item, 1);
  }
  // Three items of share 1 plus an empty share of 2 give each item a fifth of a wide row instead
  // of a third: about 200 of 1000 pixels rather than 333, spacing aside.
  if (wide_) infoRow_->addStretch(2);
  return holder;
}

void KavelMainView::buildDynamic(const KavelState& state) {
  const bool loading = state.status == KavelStatus::loading;
  const KavelModel* model = state.kavel.get();
  clearLayout(storage_);
  auto* storageRow = new QHBoxLayout();
  // Against the empty share of 1 beside it, the card takes half of the row in a wide window and
  // two thirds in a narrower one.
  storageRow->addWidget(new CustomStorageDeviceCard(model, loading, content_), wide_ ? 1 : 2);
  storageRow->addStretch(1);
  storage_->addLayout(storageRow);

  clearLayout(dynamic_);
  // Only a listed version above the installed one is an update.
  const bool updateAvailable =
      model && cubit_->firmwareOffer(*model).kind == KavelCubit::FirmwareOffer::Kind::available;
  dynamic_->addWidget(new CustomDeviceUpdateTile(
      updateAvailable, loading,
      [] { NavigationController::to(QStringLiteral("/devices/kavel/settings-update")); }, content_));
  dynamic_->addWidget(new CustomDeviceWarningTile(
      model, [] { NavigationController::to(QStringLiteral("/devices/kavel/settings-warnings")); }, loading,
      content_));
  QWidget* activities = nullptr;
  if (loading || !model) {
    activities = new CustomAppLoading({}, content_);
  } else {
    activities = new CustomDeviceActivitiesCard(model->activities, content_);
  }
  // The loading sign and the activities card get the same height, so the column does not jump when
  // one replaces the other.
  activities->setFixedHeight(500);
  dynamic_->addWidget(activities);
}

KavelMainPage::KavelMainPage(std::shared_ptr<KavelCubit> cubit, QWidget* parent) : QWidget(parent) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  // The page is the view's parent and deletes it; view_ only refers to it.
  view_ = new KavelMainView(std::move(cubit), this);
  column->addWidget(view_);
}
