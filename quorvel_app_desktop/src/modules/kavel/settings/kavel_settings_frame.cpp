/*
 * Provides the frame shared by settings pages: a scrolling column with title and optional Save
 * button, a notice widget, and the choice of which stack page suits the instrument's state. A page
 * fills the returned column with its tiles and calls showsForm on a state before filling in its
 * form.
 */
#include "modules/kavel/settings/kavel_settings_frame.h"

#include "modules/kavel/kavel_state.h"
#include "shared/components/buttons/custom_text_icon_button.h"
#include "shared/components/display/custom_message_divider.h"

#include <QHBoxLayout>
#include <QScrollArea>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace kavel_settings {

QVBoxLayout* settingsColumn(QWidget* page, const QString& title, const QString& section, const QString& saveText,
                            std::function<void()> onSave) {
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
  row->addWidget(new CustomPageTitleInfo({.title = section, .style = {.pixelSize = 20, .weight = QFont::Normal}}, body), 1);
  // An empty std::function tests as false, which is how a page asks for no Save button.
  if (onSave) {
    QFont f;
    f.setPixelSize(14);
    auto* save = new CustomTextIconButton(
        {.title = saveText, .icon = QStringLiteral("graphicSave"), .onTap = std::move(onSave), .font = f}, body);
    save->setObjectName(QStringLiteral("saveButton"));
    row->addWidget(save);
  }
  column->addLayout(row);
  // Set after the body has its layout, as QScrollArea requires for the content to show.
  scroll->setWidget(body);
  outer->addWidget(scroll);
  return column;
}

QWidget* emptyMessage(const QString& text, QWidget* parent) {
  return new CustomMessageInfo({.message = text}, parent);
}

bool showsForm(QStackedLayout* stack, QWidget* empty, const KavelState& state) {
  // Tested first, so a state without an instrument gets the notice and not the loading page.
  if (showsNoInstrument(state)) {
    stack->setCurrentWidget(empty);
    return false;
  }
  if (state.status == KavelStatus::loading || !state.kavel) {
    stack->setCurrentIndex(1);
    return false;
  }
  // The stack is left as it is; selecting the form page is up to the caller.
  return true;
}

}  // namespace kavel_settings
