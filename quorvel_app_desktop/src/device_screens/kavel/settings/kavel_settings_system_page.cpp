/*
 * Builds the form of the general settings and ties its controls to handlers of the shared
 * KavelCubit. buildForm creates the controls from the state's model, an edit goes from a control
 * to the cubit, and refresh writes values from a later state back into the same controls. The name
 * field also registers its validator with the cubit, and the destructor takes it off again. Saving
 * and changing the PIN are separate paths: the first goes through the cubit's save handler, the
 * second through a dialog that calls the cubit itself.
 */
#include "device_screens/kavel/settings/kavel_settings_system_page.h"

#include "device_screens/device/custom_brightness_slider.h"
#include "device_screens/device/custom_device_password_change_modal.h"
#include "device_screens/kavel/kavel_cubit.h"
#include "device_screens/kavel/settings/kavel_settings_frame.h"
#include "domain/helpers/validator_helper.h"
#include "i18n/translations.h"
#include "shared_ui/components/buttons/custom_button.h"
#include "shared_ui/components/buttons/custom_toggle_component.h"
#include "shared_ui/components/dialogs/custom_alert_box.h"
#include "shared_ui/components/display/custom_app_loading.h"
#include "shared_ui/components/dropdowns/custom_enum_dropdowns.h"
#include "shared_ui/components/dropdowns/custom_int_dropdown.h"
#include "shared_ui/components/fields/custom_text_form_field.h"
#include "shared_ui/components/tiles/custom_tiles.h"

#include <QStackedLayout>
#include <QVBoxLayout>

KavelSettingSystemView::KavelSettingSystemView(std::shared_ptr<KavelCubit> cubit, QWidget* parent)
    : KavelSettingsFrame(std::move(cubit), t().views.kavelSettingsSystem.emptyData, parent) {
  // Listening starts in this constructor because a virtual call made while the base is being
  // constructed would not reach this class's buildForm and refresh.
  startListening();
}

// The cubit is shared and may outlive the view, so the validator attached in buildForm must not
// stay behind in its form key.
KavelSettingSystemView::~KavelSettingSystemView() { cubit_->systemSettingsFormKey.detach(); }

// Needs state.kavel to be set and buildForm to have run: the model and the controls are used
// without a null check.
void KavelSettingSystemView::refresh(const KavelState& state) {
  const KavelModel& m = *state.kavel;
  // The controller takes the stored name on every state; a name handed over earlier is that name.
  name_->setText(m.name);
  // The member is a plain QWidget pointer; the cast holds because buildForm stores nothing but a
  // CustomLanguageDropdown in it. Change both places together.
  static_cast<CustomLanguageDropdown*>(language_)->setValue(m.info.language);
  screen_->setValue(static_cast<int>(m.info.displayTimeout));
  inactivity_->setValue(static_cast<int>(m.info.inactivityTimeout));
  theme_->refresh(m.info.isDarkTheme, true);
}

void KavelSettingSystemView::buildForm(const KavelState& state) {
  const auto& texts = t().views.kavelSettingsSystem;
  const KavelModel& m = *state.kavel;
  auto* column = formColumn(texts.deviceSettings, texts.general, texts.save, [this] { pressSave(); });
  // The handlers below capture this raw pointer, while cubit_ holds the share that keeps the cubit
  // alive. Do not hand them to an object that outlives the view.
  KavelCubit* cubit = cubit_.get();

  CustomTextFormField::Options nameOptions;
  nameOptions.initialText = m.name;
  nameOptions.inputFormatters = {filterFormatter(kavel_settings::isNameCharacter)};
  nameOptions.maxLength = 12;
  nameOptions.validator = [](const QString& text) { return ValidatorHelper::string(text); };
  nameOptions.onChanged = [cubit](const QString& text) { cubit->handleNameChange(text); };
  // Typing is reported with a period of 1000 ms, so the cubit's name can lag behind the field.
  // pressSave closes that gap.
  nameOptions.callbackPeriodMs = 1000;
  nameOptions.width = 200;
  nameOptions.height = 40;
  nameOptions.contentPadding = {12, 10, 12, 10};
  name_ = new CustomTextFormField(std::move(nameOptions), form_);
  name_->setObjectName(QStringLiteral("deviceNameField"));
  // The lambda holds a copy of the QPointer, which turns null when the field is deleted. A field
  // that is gone counts as valid, so it does not hold up a save.
  cubit_->systemSettingsFormKey.attach([field = name_] { return !field || field->validate(); });

  auto* password = new CustomButton(
      {.title = texts.changePassword, .width = 180, .height = 40, .onTap = [this] { pressChangePassword(); }},
      form_);
  language_ = new CustomLanguageDropdown(
      m.info.language, [cubit](LanguageEnum l) { cubit->handleLanguageChange(l); }, form_);
  screen_ = new CustomIntDropdown(
      static_cast<int>(m.info.displayTimeout), 1, 59, [cubit](int v) { cubit->handleScreenTimeoutChange(v); },
      form_);
  inactivity_ = new CustomIntDropdown(
      static_cast<int>(m.info.inactivityTimeout), 1, 59, [cubit](int v) { cubit->handleInactivityChange(v); },
      form_);
  brightness_ = new CustomBrightnessSlider(
      static_cast<int>(m.info.brightness), [cubit](double v) { cubit->handleBrightnessChange(v); }, form_);
  brightness_->setFixedWidth(260);
  theme_ = new CustomToggleComponent({.value = m.info.isDarkTheme,
                                      .isEnable = true,
                                      .showThemeIcon = true,
                                      .onChanged = [cubit](bool dark) { cubit->handleThemeChange(dark); }},
                                     form_);

  // Fixes the column, so the calls below read as a table of title, subtitle and control; their
  // order is the order of the rows.
  const auto tile = [&](const QString& title, const QString& subtitle, QWidget* control) {
    addTile(column, title, subtitle, control);
  };
  tile(texts.deviceName, texts.deviceNameSubtitle, name_);
  tile(texts.devicePassword, texts.devicePasswordSubtitle, password);
  tile(texts.language, texts.languageSubtitle, language_);
  tile(texts.screenTimeout, texts.screenTimeoutSubtitle, screen_);
  tile(texts.inactivityTimeout, texts.inactivityTimeoutSubtitle, inactivity_);
  tile(texts.brightness, texts.brightnessSubtitle, brightness_);
  tile(texts.toggleTheme, texts.toggleThemeSubtitle, theme_);
  // Takes up the spare height, which keeps the tiles together at the top.
  column->addStretch(1);
}

void KavelSettingSystemView::pressSave() {
  // A name typed since the field's last tick would otherwise be lost: the save writes the old one.
  if (name_) cubit_->handleNameChange(name_->text());
  // Must come after the name is handed over. The result is not looked at here.
  auto run = cubit_->handleSaveSystemSettings();
}

void KavelSettingSystemView::pressChangePassword() {
  // The dialog shows the PIN the instrument holds, not an unsaved one.
  const auto& model = cubit_->liveModel() ? cubit_->liveModel() : cubit_->state().kavel;
  // The dialog may still be open when the page is gone. With a weak pointer it does not prolong
  // the cubit's life, and a PIN confirmed after the cubit's end is dropped.
  std::weak_ptr<KavelCubit> weak = cubit_;
  // Without a live model and without one in the state, the dialog starts from an empty string.
  CustomAlertBox::open(new CustomDevicePasswordChangeModal(model ? model->info.password : QString(),
                                                           [weak](const QString& pin) {
                                                             if (auto c = weak.lock())
                                                               auto run = c->changeDevicePassword(pin);
                                                           }));
}

KavelSettingsSystemPage::KavelSettingsSystemPage(std::shared_ptr<KavelCubit> cubit, QWidget* parent)
    : QWidget(parent) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  // The page passes its share of the cubit on and keeps none; the view is a child of the page and
  // is deleted with it.
  view_ = new KavelSettingSystemView(std::move(cubit), this);
  column->addWidget(view_);
}
