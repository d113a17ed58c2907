/*
 * Shows how the installed firmware compares with the version record and lets the user start an
 * update. The view switches between a notice for an instrument that is not on USB and a page whose
 * section is rebuilt from each state that passes that test. The chosen version lives in version_,
 * outside the rebuilt widgets, so it survives a rebuild and is shared by the dropdown and the
 * changelog. An update goes from the dropdown through a confirmation dialog to the cubit.
 */
#include "device_screens/kavel/settings/kavel_settings_update_page.h"

#include "date_time_helper.h"
#include "device_screens/kavel/kavel_cubit.h"
#include "device_screens/kavel/settings/kavel_settings_frame.h"
#include "i18n/translations.h"
#include "navigation/controllers/notification_controller.h"
#include "shared_ui/components/buttons/custom_extended_tile_button.h"
#include "shared_ui/components/dialogs/custom_alert_box.h"
#include "shared_ui/components/dropdowns/custom_version_dropdown.h"
#include "shared_ui/components/tiles/custom_tiles.h"

#include <QApplication>
#include <QLayoutItem>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace {

// Empties the layout but leaves the layout itself usable. takeAt returns null once nothing is
// left, which ends the loop.
void clearLayout(QLayout* layout) {
  while (QLayoutItem* item = layout->takeAt(0)) {
    // Deleted later and not at once, since the rebuild may have been set off from a handler of one
    // of these widgets. The layout item is separate from its widget and is deleted directly.
    if (QWidget* w = item->widget()) w->deleteLater();
    delete item;
  }
}

}  // namespace

KavelSettingsUpdateView::KavelSettingsUpdateView(std::shared_ptr<KavelCubit> cubit, QWidget* parent)
    : QWidget(parent), cubit_(std::move(cubit)) {
  stack_ = new QStackedLayout(this);
  disconnected_ = kavel_settings::emptyMessage(t().warnings.zorpException.deviceDisconnected, this);
  stack_->addWidget(disconnected_);
  page_ = new QWidget(this);
  const auto& texts = t().views.kavelSettingsUpdate;
  auto* column = kavel_settings::settingsColumn(page_, texts.deviceSettings, texts.update, {}, nullptr);
  // A layout of its own, so a rebuild clears the tiles without touching the headings or the
  // stretch below.
  section_ = new QVBoxLayout();
  section_->setSpacing(10);
  column->addLayout(section_);
  column->addStretch(1);
  stack_->addWidget(page_);
  // Choose the first entry before onState runs, so the first dropdown is built with a selection.
  const auto& record = cubit_->state().version;
  if (record && !record->versions.empty()) version_ = record->versions.front();
  cubit_->listen(this, [this](const KavelState& s) { onState(s); });
  // Applies the current state directly, so the first view does not depend on a later change.
  onState(cubit_->state());
}

bool KavelSettingsUpdateView::showsDisconnected() const { return stack_->currentWidget() == disconnected_; }

// The model pointer is tested before its dataMode is read; keep that order.
void KavelSettingsUpdateView::onState(const KavelState& state) {
  // Still loading, nothing known about the instrument: the same notice as without one.
  if (state.status == KavelStatus::noDevice || !state.kavel ||
      state.kavel->dataMode != DeviceDataModeEnum::usb) {
    stack_->setCurrentWidget(disconnected_);
    return;
  }
  // The record may arrive after the page was opened: its first entry is then the one chosen.
  if (!version_ && state.version && !state.version->versions.empty())
    version_ = state.version->versions.front();
  // Filled before the page is brought to the front, so the old tiles are not shown first.
  buildSection(state);
  stack_->setCurrentWidget(page_);
}

// Called with a model present, as onState makes sure. Sets the flags, title and subtitle that the
// accessors return, then creates the widgets from them.
void KavelSettingsUpdateView::buildSection(const KavelState& state) {
  clearLayout(section_);
  const auto& texts = t().views.kavelSettingsUpdate;
  const KavelModel& m = *state.kavel;
  // An empty record stands in when there is none, so the dropdown is still built.
  const VersionControlModel record = state.version ? *state.version : VersionControlModel{};
  const KavelCubit::FirmwareOffer offer = cubit_->firmwareOffer(m);
  using Kind = KavelCubit::FirmwareOffer::Kind;
  // Both flags are false when the offer is of neither kind; that third case has its own title and
  // icon.
  upToDate_ = offer.kind == Kind::upToDate;
  updateAvailable_ = offer.kind == Kind::available;
  const QString installed =
      texts.subtitle({.version = m.version.getVersion(),
                      .data = DateTimeHelper::getDateAndTimeStringFromTimestamp(m.deviceTimeAt)});
  if (upToDate_) {
    title_ = texts.title;
    subtitle_ = installed;
  } else if (updateAvailable_) {
    title_ = texts.titleUpdate;
    // offer.newest is read in this branch alone, where an update is available.
    subtitle_ = texts.subtitleUpdate(
        {.version = offer.newest->version.getVersion(), .device = m.version.getVersion()});
  } else {
    // No record, or none of its versions is above the installed one: nothing is an update.
    title_ = texts.titleNoUpdate;
    subtitle_ = installed;
  }
  // The first callback just remembers the selection, the second asks for the update. Passing
  // version_ back in keeps the user's choice when a new state rebuilds the dropdown.
  auto* dropdown = new CustomVersionDropdown(
      record, [this](const CustomVersionDropdown::Entry& e) { version_ = e; },
      [this](const CustomVersionDropdown::Entry& e) { requestUpdate(e); }, page_, version_);
  section_->addWidget(new CustomTileWithWidget({.title = title_,
                                                .description = subtitle_,
                                                .trailing = dropdown,
                                                .icon = upToDate_          ? QStringLiteral("check")
                                                        : updateAvailable_ ? QStringLiteral("warning")
                                                                           : QStringLiteral("infoCut"),
                                                .height = 100},
                                               page_));
  // The changelog button is left out when the firmware is up to date or no version is chosen. Its
  // handler reads version_ at the tap, so it follows a selection made since the rebuild.
  if (!upToDate_ && version_) {
    auto* changelog = new CustomExtendedTileButton(
        {.title = texts.news, .icon = QStringLiteral("arrowRight"), .onTap = [this] { openChangelog(); }},
        page_);
    changelog->setObjectName(QStringLiteral("changelogButton"));
    section_->addWidget(changelog);
  }
}

void KavelSettingsUpdateView::requestUpdate(std::shared_ptr<const VersionUpdateModel> entry) {
  if (!entry) {
    // The record lists no version: the button says so instead of doing nothing. A message, since an
    // alert card of a warning shows its title alone.
    NotificationController::snackBar(
        {.response = ResponseStatusModel{.status = ResponseStatusEnum::warning,
                                         .message = t().views.kavelSettingsUpdate.noVersionToInstall}});
    return;
  }
  // The dialog can outlast the page: the weak pointer lets the cubit go, while the captured entry
  // keeps the chosen version alive even if the record is replaced meanwhile.
  std::weak_ptr<KavelCubit> weak = cubit_;
  CustomAlertBox::open(new CustomUpdateConfirmationModal(
      [weak, entry] {
        if (auto c = weak.lock()) auto run = c->handleUpdateFirmware(entry);
      },
      t().views.kavelSettingsUpdate.versionSubtitle({.version = entry->version.getVersion()})));
}

void KavelSettingsUpdateView::openChangelog() {
  // A public method, so it checks for itself; the button exists only with a version chosen.
  if (!version_) return;
  const auto& texts = t().views.kavelSettingsUpdate;
  const QWidget* w = window();
  // A version without descriptions opens the dialog with an empty list.
  CustomAlertBox::open(new CustomMessageDescriptionsModal(
      texts.versionTitle, texts.versionSubtitle({.version = version_->version.getVersion()}),
      version_->descriptions.value_or(QStringList()), w ? w->size() : QSize(1280, 720)));
}

KavelSettingsUpdatePage::KavelSettingsUpdatePage(std::shared_ptr<KavelCubit> cubit, QWidget* parent)
    : QWidget(parent) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  // The view takes over the share of the cubit and belongs to the page as its child.
  view_ = new KavelSettingsUpdateView(std::move(cubit), this);
  column->addWidget(view_);
}
