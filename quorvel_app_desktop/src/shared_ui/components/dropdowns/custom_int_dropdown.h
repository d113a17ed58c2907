/*
 * A drop-down of minute counts that turns the picked row back into its value for a callback, while
 * the shown value moves only through setValue.
 */
#pragma once

#include "shared_ui/components/dropdowns/custom_dropdown.h"

// Whole minutes from min to max, both included.
class CustomIntDropdown : public CustomDropdown {
  Q_OBJECT
 public:
  CustomIntDropdown(int value, int min, int max, std::function<void(int)> onChanged,
                    QWidget* parent = nullptr);
  void setValue(int value);
  static QString entryText(int minutes);

 protected:
  void picked(int index) override;

 private:
  void refresh();
  int value_, min_, max_;
  std::function<void(int)> onChanged_;
};
