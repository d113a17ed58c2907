#pragma once

#include <QString>

// How one alert or message is presented by the shell.
struct AppAlertModel {
  QString uri;           // opened when the message is pressed; empty for none
  int duration = 8;      // seconds the overlay keeps the entry
  bool canClose = true;  // whether the entry shows a close control
  QString detail;        // a success alert's second line (where a file went); empty for none

  bool operator==(const AppAlertModel&) const = default;
};
