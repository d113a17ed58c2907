/*
 * Shows the instrument's warnings, a loading indicator or an empty message, depending on the
 * cubit's state. A stacked layout holds the empty message and the page, and onState refills the
 * page's list before showing it.
 */
#include "device_screens/kavel/settings/kavel_settings_warnings_page.h"

#include "device_screens/device/device_tiles.h"
#include "device_screens/kavel/kavel_cubit.h"
#include "i18n/translations.h"
#include "shared_ui/components/display/custom_app_loading.h"
#include "shared_ui/components/display/custom_message_divider.h"

#include <QHBoxLayout>
#include <QLayoutItem>
#include <QStackedLayout>
#include <QVBoxLayout>

KavelSettingsWarningsView::KavelSettingsWarningsView(std::shared_ptr<KavelCubit> cubit, QWidget* parent)
    : QWidget(parent), cubit_(std::move(cubit)) {
  const auto& texts = t().views.kavelSettingsWarnings;
  stack_ = new QStackedLayout(this);
  empty_ = new CustomMessageInfo({.message = texts.emptyData}, this);
  stack_->addWidget(empty_);
  page_ = new QWidget(this);
  auto* row = new QHBoxLayout(page_);
  row->setContentsMargins(0, 30, 0, 20);
  auto* column = new QVBoxLayout();
  column->addWidget(new CustomPageTitleInfo({.title = texts.deviceSettings}, page_));
  column->addWidget(new CustomPageTitleInfo(
      {.title = texts.title, .style = {.pixelSize = 20, .weight = QFont::Normal}}, page_));
  list_ = new QVBoxLayout();
  column->addLayout(list_, 1);
  // 90 % of the width, centred.
  row->addStretch(1);
  // The stretches 1, 18 and 1 add up to 20, so the column gets 18/20 of the row: about 900 of 1000
  // pixels.
  row->addLayout(column, 18);
  row->addStretch(1);
  stack_->addWidget(page_);
  cubit_->listen(this, [this](const KavelState& s) { onState(s); });
  // Fills the view at once from the current state, without waiting for a change.
  onState(cubit_->state());
}

bool KavelSettingsWarningsView::showsEmptyMessage() const { return stack_->currentWidget() == empty_; }

void KavelSettingsWarningsView::onState(const KavelState& state) {
  if (showsNoInstrument(state)) {
    stack_->setCurrentWidget(empty_);
    return;
  }
  // The list is rebuilt from nothing on each pass, otherwise tiles would pile up. Widgets go
  // through deleteLater; their layout items are deleted here.
  while (QLayoutItem* item = list_->takeAt(0)) {
    if (QWidget* w = item->widget()) w->deleteLater();
    delete item;
  }
  // The tile needs both the initial status and a model; otherwise the loading indicator is shown,
  // and the model is not dereferenced.
  if (state.status != KavelStatus::initial || !state.kavel) {
    list_->addSpacing(120);
    list_->addWidget(new CustomAppLoading({}, page_));
    list_->addStretch(1);
  } else {
    list_->addWidget(new CustomWarningTile(*state.kavel, page_), 1);
  }
  stack_->setCurrentWidget(page_);
}

KavelSettingsWarningsPage::KavelSettingsWarningsPage(std::shared_ptr<KavelCubit> cubit, QWidget* parent)
    : QWidget(parent) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  view_ = new KavelSettingsWarningsView(std::move(cubit), this);
  column->addWidget(view_);
}
