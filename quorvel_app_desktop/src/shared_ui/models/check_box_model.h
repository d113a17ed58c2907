#pragma once

#include <QString>

// An entry of the device-type and company filters of the test and report lists.
struct CheckBoxModel {
  QString title;
  bool isSelected = false;

  bool operator==(const CheckBoxModel&) const = default;
};
