/*
 * Carries what the settings pages of an instrument have in common: a stack of notice, loading page
 * and form, and the helpers that build the form's column. Each state from the cubit goes through
 * onState, which lets showsForm pick the notice or the loading page, or else builds the form once,
 * refreshes it and brings it to the front. A derived page supplies buildForm and refresh, and must
 * call startListening at the end of its own constructor.
 */
#include "device_screens/kavel/settings/kavel_settings_frame.h"

#include "device_screens/kavel/kavel_cubit.h"
#include "device_screens/kavel/kavel_state.h"
#include "shared_ui/components/buttons/custom_text_icon_button.h"
#include "shared_ui/components/display/custom_app_loading.h"
#include "shared_ui/components/display/custom_message_divider.h"
#include "shared_ui/components/tiles/custom_tiles.h"

#include <QHBoxLayout>
#include <QScrollArea>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace kavel_settings {

QVBoxLayout* settingsColumn(QWidget* page, const QString& title, const QString& section,
                            const QString& saveText, std::function<void()> onSave) {
  auto* outer = new QVBoxLayout(page);
  outer->setContentsMargins(0, 0, 0, 0);
  auto* scroll = new QScrollArea(page);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  auto* body = new QWidget(scroll);
  auto* column = new QVBoxLayout(body);
  column->setContentsMargins(40, 30, 40, 30);
  column->setSpacing(12);
  column->addWidget(new CustomPageTitleInfo({.title = title}, body));
  auto* row = new QHBoxLayout();
  row->addWidget(
      new CustomPageTitleInfo({.title = section, .style = {.pixelSize = 20, .weight = QFont::Normal}}, body),
      1);
  if (onSave) {
    QFont f;
    f.setPixelSize(14);
    auto* save = new CustomTextIconButton(
        {.title = saveText, .icon = QStringLiteral("graphicSave"), .onTap = std::move(onSave), .font = f},
        body);
    save->setObjectName(QStringLiteral("saveButton"));
    row->addWidget(save);
  }
  column->addLayout(row);
  scroll->setWidget(body);
  outer->addWidget(scroll);
  return column;
}

QWidget* emptyMessage(const QString& text, QWidget* parent) {
  return new CustomMessageInfo({.message = text}, parent);
}

// Returning true leaves the stack as it is, since the form may not exist yet; the caller raises
// it.
bool showsForm(QStackedLayout* stack, QWidget* empty, const KavelState& state) {
  if (showsNoInstrument(state)) {
    stack->setCurrentWidget(empty);
    return false;
  }
  if (state.status == KavelStatus::loading || !state.kavel) {
    // Index 1 depends on the order of insertion in the KavelSettingsFrame constructor: the notice
    // first, the loading page second, the form later.
    stack->setCurrentIndex(1);
    return false;
  }
  return true;
}

// Compares with ASCII ranges, so 'k' and '7' pass while a space, '_' and 'é' do not.
bool isNameCharacter(QChar c) {
  return (c >= QLatin1Char('a') && c <= QLatin1Char('z')) ||
         (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) || (c >= QLatin1Char('0') && c <= QLatin1Char('9'));
}

}  // namespace kavel_settings

KavelSettingsFrame::KavelSettingsFrame(std::shared_ptr<KavelCubit> cubit, const QString& emptyText,
                                       QWidget* parent)
    : QWidget(parent), cubit_(std::move(cubit)) {
  stack_ = new QStackedLayout(this);
  empty_ = kavel_settings::emptyMessage(emptyText, this);
  stack_->addWidget(empty_);
  stack_->addWidget(new CustomAppLoading({}, this));
}

// Kept out of the base constructor because onState calls the pure virtual buildForm and refresh,
// which cannot reach the derived page until its own construction has begun.
void KavelSettingsFrame::startListening() {
  cubit_->listen(this, [this](const KavelState& s) { onState(s); });
  onState(cubit_->state());
}

bool KavelSettingsFrame::showsEmptyMessage() const { return stack_->currentWidget() == empty_; }

void KavelSettingsFrame::onState(const KavelState& state) {
  if (!kavel_settings::showsForm(stack_, empty_, state)) return;
  // buildForm has to set form_ through formColumn before it is added to the stack. The form then
  // stays in the stack behind a notice or loading page, and the same widgets are refreshed when an
  // instrument is back.
  if (!form_) {
    buildForm(state);
    stack_->addWidget(form_);
  }
  // Refreshed before it is raised, so the form does not come up with the values of an earlier
  // state.
  refresh(state);
  stack_->setCurrentWidget(form_);
}

QVBoxLayout* KavelSettingsFrame::formColumn(const QString& title, const QString& section,
                                            const QString& saveText, std::function<void()> onSave) {
  form_ = new QWidget(this);
  return kavel_settings::settingsColumn(form_, title, section, saveText, std::move(onSave));
}

void KavelSettingsFrame::addTile(QVBoxLayout* column, const QString& title, const QString& subtitle,
                                 QWidget* control) {
  // The tile's parent is form_, so formColumn has to run before the first tile is added.
  column->addWidget(
      new CustomTileWithWidget({.title = title, .description = subtitle, .trailing = control}, form_));
}
