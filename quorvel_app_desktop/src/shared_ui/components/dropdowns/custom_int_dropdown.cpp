/*
 * Maps list rows to whole minutes: row 0 stands for min_ and each further row for one minute more.
 * A pick is only reported; value_ and the shown row change when setValue is called.
 */
#include "shared_ui/components/dropdowns/custom_int_dropdown.h"

#include "i18n/translations.h"

#include <QAbstractItemView>

CustomIntDropdown::CustomIntDropdown(int value, int min, int max, std::function<void(int)> onChanged,
                                     QWidget* parent)
    : CustomDropdown(parent), value_(value), min_(min), max_(max), onChanged_(std::move(onChanged)) {
  setMaxVisibleItems(150 / 30);
  refresh();
}

QString CustomIntDropdown::entryText(int minutes) {
  const auto& d = t().components.customIntDropdown;
  return minutes > 1 ? d.minutes({.minutes = minutes}) : d.minute({.minute = minutes});
}

void CustomIntDropdown::setValue(int value) {
  value_ = value;
  refresh();
}

void CustomIntDropdown::refresh() {
  QStringList texts;
  for (int m = min_; m <= max_; ++m) texts << entryText(m);
  // A value outside the range shows the nearest end: for 5 to 15 a value of 20 gives row 10. The
  // inner max keeps clamp's upper bound from falling below 0 when max_ is less than min_.
  setEntries(texts, std::clamp(value_ - min_, 0, std::max(0, max_ - min_)));
}

void CustomIntDropdown::picked(int index) {
  if (onChanged_) onChanged_(min_ + index);
}
