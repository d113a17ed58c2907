/*
 * Makes a combo box whose shown entry is decided by its owner. A choice in the menu arrives in
 * pick, which puts the old entry back and passes the index to the subclass's picked; setEntries
 * then shows the new state.
 */
#include "shared_ui/components/dropdowns/custom_dropdown.h"

#include "shared_ui/helpers/icon_helper.h"

#include <QAbstractItemView>
#include <QPainter>

CustomDropdown::CustomDropdown(QWidget* parent) : QComboBox(parent) {
  setStyleSheet(QStringLiteral(
      "QComboBox { color: white; font-size: 14px; background: transparent; border: none; padding-left: 4px; }"
      "QComboBox::drop-down { border: none; width: 28px; }"
      "QComboBox::down-arrow { image: none; }"
      "QComboBox QAbstractItemView { background: #282727; color: white; selection-background-color: #3E3E3E; "
      "}"));
  connect(this, qOverload<int>(&QComboBox::activated), this, [this](int index) { pick(index); });
}

void CustomDropdown::setEntries(const QStringList& texts, int current) {
  // Refilling moves the current index several times; the blocker keeps listeners from taking that
  // for changes.
  const QSignalBlocker block(this);
  clear();
  addItems(texts);
  shown_ = current;
  setCurrentIndex(current);
}

void CustomDropdown::pick(int index) {
  {
    // The combo box has already moved to the chosen entry. It goes back before the report, so a
    // redraw made by picked has the last word.
    const QSignalBlocker block(this);
    setCurrentIndex(shown_);
  }
  if (index >= 0 && index < count()) picked(index);
}

void CustomDropdown::paintEvent(QPaintEvent* event) {
  QComboBox::paintEvent(event);
  // The opener is drawn here: a styled list draws none of its own.
  const QPixmap arrow = IconHelper::build(QStringLiteral("arrowDown"), 64, kArrowSize);
  QPainter p(this);
  p.drawPixmap(QRect(width() - kArrowSize - 6, (height() - kArrowSize) / 2, kArrowSize, kArrowSize), arrow);
}
