#pragma once

#include <QString>
#include <functional>

class QWidget;
class QVBoxLayout;
class QStackedLayout;
struct KavelState;

namespace kavel_settings {

// The scrolling column of a settings page: its title and the row of the section heading and Save
// (no Save when onSave is empty). Returns the column the page adds its tiles to.
QVBoxLayout* settingsColumn(QWidget* page, const QString& title, const QString& section, const QString& saveText,
                            std::function<void()> onSave);

// The centred notice that replaces a settings page.
QWidget* emptyMessage(const QString& text, QWidget* parent);

// Shows the empty notice, the loading page (index 1) or, returning true, the form page of a settings
// stack for this state.
bool showsForm(QStackedLayout* stack, QWidget* empty, const KavelState& state);

}  // namespace kavel_settings
