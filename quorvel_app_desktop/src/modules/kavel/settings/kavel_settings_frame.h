#pragma once

#include <QString>
#include <functional>

class QWidget;
class QVBoxLayout;

namespace kavel_settings {

// The scrolling column of a settings page: its title and the row of the section heading and Save
// (no Save when onSave is empty). Returns the column the page adds its tiles to.
QVBoxLayout* settingsColumn(QWidget* page, const QString& title, const QString& section, const QString& saveText,
                            std::function<void()> onSave);

// The centred notice that replaces a settings page.
QWidget* emptyMessage(const QString& text, QWidget* parent);

}  // namespace kavel_settings
