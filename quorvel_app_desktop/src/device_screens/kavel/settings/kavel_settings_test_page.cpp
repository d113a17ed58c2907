/*
 * Builds the form of the default test settings and ties it to the shared KavelCubit. Three text
 * fields, made by one helper, hold the name, the duration and the trigger level; dropdowns hold
 * the delay and the two weightings. Edits go to the cubit's handlers, and refresh writes the
 * state's values back, turned into the same texts that buildForm starts with. Destroying the view
 * cancels unsaved edits, so its lifetime is part of the behaviour.
 */
#include "device_screens/kavel/settings/kavel_settings_test_page.h"

#include "device_screens/kavel/kavel_cubit.h"
#include "device_screens/kavel/settings/kavel_settings_frame.h"
#include "domain/helpers/field_format_helper.h"
#include "domain/helpers/validator_helper.h"
#include "i18n/translations.h"
#include "navigation/controllers/notification_controller.h"
#include "shared_ui/components/display/custom_app_loading.h"
#include "shared_ui/components/dropdowns/custom_enum_dropdowns.h"
#include "shared_ui/components/dropdowns/custom_int_dropdown.h"
#include "shared_ui/components/fields/custom_text_form_field.h"
#include "shared_ui/components/tiles/custom_tiles.h"

#include <QStackedLayout>
#include <QStringList>
#include <QVBoxLayout>
#include <chrono>
#include <utility>

namespace {

// Gives the three text fields the same size, length limit and reporting period; they differ in
// formatters, validator and handler. The parent owns the returned field.
CustomTextFormField* field(QString text, std::vector<TextInputFormatter> formatters,
                           std::function<std::optional<QString>(const QString&)> validator,
                           std::function<void(const QString&)> onChanged, QWidget* parent) {
  CustomTextFormField::Options o;
  o.initialText = std::move(text);
  o.inputFormatters = std::move(formatters);
  o.maxLength = 12;
  o.validator = std::move(validator);
  o.onChanged = std::move(onChanged);
  o.callbackPeriodMs = 100;
  // The message shows under the field too: a value read from the instrument may be out of range
  // before the user has touched the field.
  o.isTooltipError = false;
  o.width = 200;
  o.height = 40;
  o.contentPadding = {12, 10, 12, 10};
  return new CustomTextFormField(std::move(o), parent);
}

// The model keeps the duration as whole minutes. buildForm and refresh both convert it here, so
// the field gets the same format from either.
QString durationText(std::int64_t minutes) {
  return ValidatorHelper::formatHMTimeDuration(std::chrono::minutes(minutes));
}

// The unit is part of the field's text: a level of 94 gives "94 dB".
QString triggerText(std::int64_t level) { return QString::number(level) + QStringLiteral(" dB"); }

}  // namespace

KavelSettingsTestView::KavelSettingsTestView(std::shared_ptr<KavelCubit> cubit, QWidget* parent)
    : KavelSettingsFrame(std::move(cubit), t().views.kavelSettingsTest.emptyData, parent) {
  // Started here and not in the base constructor, where virtual calls would not yet reach this
  // class's overrides.
  startListening();
}

// The order counts: first cut the connection to the cubit, then remove the validator, and cancel
// last. A cancel placed first could call refresh on a view that is being torn down.
KavelSettingsTestView::~KavelSettingsTestView() {
  // The state the cancel emits must not reach this view any more.
  QObject::disconnect(cubit_.get(), nullptr, this, nullptr);
  cubit_->testSettingsFormKey.detach();
  // Leaving the page throws away what was not saved.
  cubit_->handleCancelChanges();
}

// Expects a model in the state and the controls from buildForm; neither is checked.
void KavelSettingsTestView::refresh(const KavelState& state) {
  const auto& c = state.kavel->testConfig;
  duration_->setText(durationText(c.duration));
  name_->setText(c.name);
  trigger_->setText(triggerText(c.recordTriggerLevel));
  delay_->setValue(static_cast<int>(c.delay));
  // This cast and the next rely on buildForm, which stores exactly these dropdown types in the
  // plain QWidget members.
  static_cast<CustomTimeWeightDropdown*>(timeWeight_)->setValue(c.recordTimeWeight);
  static_cast<CustomFrequencyWeightDropdown*>(frequencyWeight_)->setValue(c.recordFrequencyWeight);
}

void KavelSettingsTestView::buildForm(const KavelState& state) {
  const auto& texts = t().views.kavelSettingsTest;
  const auto& c = state.kavel->testConfig;
  KavelCubit* cubit = cubit_.get();
  auto* column = formColumn(texts.deviceSettings, texts.test, texts.save, [this] { pressSave(); });

  name_ = field(
      c.name, {filterFormatter(kavel_settings::isNameCharacter)},
      [](const QString& s) { return ValidatorHelper::string(s); },
      [cubit](const QString& s) { cubit->handleTestNameChange(s); }, form_);
  name_->setObjectName(QStringLiteral("testNameField"));
  duration_ = field(
      durationText(c.duration), {maskFormatter(durationMask())},
      [](const QString& s) { return ValidatorHelper::hourAndMinute(s); },
      [cubit](const QString& s) { cubit->hasDurationChanged(s); }, form_);
  duration_->setObjectName(QStringLiteral("durationField"));
  // The text carries the " dB" unit, so it goes through FieldFormatHelper::phone before the number
  // check with the limits 135 and 90.
  trigger_ = field(
      triggerText(c.recordTriggerLevel), {maskFormatter(QStringLiteral("###"))},
      [](const QString& s) { return ValidatorHelper::number(FieldFormatHelper::phone(s), 135, 90); },
      [cubit](const QString& s) { cubit->hasTriggerLevelChanged(s); }, form_);
  trigger_->setObjectName(QStringLiteral("triggerField"));
  cubit_->testSettingsFormKey.attach([n = name_, d = duration_, tr = trigger_] {
    // Every field shows its own message.
    const bool a = !n || n->validate();
    // The results go into locals first because && between the calls would stop at the first
    // failure: with a wrong name and a wrong duration, the duration would not be validated and
    // would show no message.
    const bool b = !d || d->validate();
    const bool e = !tr || tr->validate();
    return a && b && e;
  });

  delay_ = new CustomIntDropdown(
      static_cast<int>(c.delay), 0, 120, [cubit](int v) { cubit->handleTestDelayChange(v); }, form_);
  timeWeight_ = new CustomTimeWeightDropdown(
      c.recordTimeWeight, [cubit](TimeWeightEnum w) { cubit->handleTestTimeWeightChange(w); }, form_);
  frequencyWeight_ = new CustomFrequencyWeightDropdown(
      c.recordFrequencyWeight, [cubit](FrequencyWeightEnum w) { cubit->handleTestFrequencyWeightChange(w); },
      form_);

  // Rows appear in the order of these calls, which differs from the order in which the controls
  // are created.
  const auto tile = [&](const QString& title, const QString& subtitle, QWidget* control) {
    addTile(column, title, subtitle, control);
  };
  tile(texts.defaultName, texts.defaultNameSubtitle, name_);
  tile(texts.duration, texts.durationSubtitle, duration_);
  tile(texts.delay, texts.delaySubtitle, delay_);
  tile(texts.triggerLevel, texts.triggerLevelSubtitle, trigger_);
  tile(texts.timeWeight, texts.timeWeightSubtitle, timeWeight_);
  tile(texts.frequencyWeight, texts.frequencyWeightSubtitle, frequencyWeight_);
  column->addStretch(1);
}

void KavelSettingsTestView::pressSave() {
  // A refused save names each field that stops it: a value read from the instrument may lie outside
  // the page's range without the user having touched that field.
  const auto& texts = t().views.kavelSettingsTest;
  QStringList why;
  // The titles are those of the tiles, so the user can match a message line to its row. The lines
  // follow this list's order.
  for (const auto& [title, f] : {std::pair{texts.defaultName, name_}, std::pair{texts.duration, duration_},
                                 std::pair{texts.triggerLevel, trigger_}}) {
    // validate() runs before validateMessage() is read. A wrong duration and a wrong trigger level
    // give two lines, each starting with its title.
    if (f && !f->validate()) why << title + QStringLiteral(": ") + f->validateMessage();
  }
  // The lines are joined into one warning, so several wrong fields do not raise several messages.
  if (!why.isEmpty()) {
    NotificationController::snackBar(
        {.response = ResponseStatusModel{.status = ResponseStatusEnum::warning,
                                         .message = why.join(QLatin1Char('\n'))}});
  }
  // Reached after a warning too: this method reports, and the handler receives the texts either
  // way. They are read from the fields directly, so typing newer than the last 100 ms report is
  // included.
  auto run = cubit_->handleSaveTestSettings(name_->text(), duration_->text(), trigger_->text());
}

KavelSettingsTestPage::KavelSettingsTestPage(std::shared_ptr<KavelCubit> cubit, QWidget* parent)
    : QWidget(parent) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  // The page keeps no share of the cubit. The view's destructor, and with it the cancel, runs when
  // the page is deleted.
  view_ = new KavelSettingsTestView(std::move(cubit), this);
  column->addWidget(view_);
}
