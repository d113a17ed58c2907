/*
 * A combo box that reports a choice but keeps showing the old entry until setEntries() sets
 * another.
 */
#include "shared/components/dropdowns/custom_dropdown.h"

#include "shared/helpers/icon_helper.h"

#include <QAbstractItemView>

CustomDropdown::CustomDropdown(QWidget* parent) : QComboBox(parent) {
  setStyleSheet(QStringLiteral(
      "QComboBox { color: white; font-size: 14px; background: transparent; border: none; padding-left: 4px; }"
      "QComboBox::drop-down { border: none; width: 24px; }"
      "QComboBox QAbstractItemView { background: #282727; color: white; selection-background-color: #3E3E3E; }"));
  connect(this, qOverload<int>(&QComboBox::activated), this, [this](int index) { pick(index); });
}

void CustomDropdown::setEntries(const QStringList& texts, int current) {
  const QSignalBlocker block(this);
  clear();
  addItems(texts);
  shown_ = current;
  setCurrentIndex(current);
}

// If entry 0 is shown and the user picks 2, the box goes back to 0 and picked(2) is called. The
// blocker ends before that call, since a blocked object emits no signals.
void CustomDropdown::pick(int index) {
  {
    const QSignalBlocker block(this);
    setCurrentIndex(shown_);
  }
  if (index >= 0 && index < count()) picked(index);
}
