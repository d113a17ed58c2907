#pragma once

#include "navigation/models/app_alert_model.h"
#include "zorp_exception/models/response_status_model.h"

#include <optional>

// Receives the alert and message requests; the application shell's state holder is the one sink.
class NotificationSink {
 public:
  virtual ~NotificationSink() = default;
  virtual void alert(const ResponseStatusModel& response, const AppAlertModel& data) = 0;
  virtual void snackBar(const ResponseStatusModel& response, const AppAlertModel& data) = 0;
};

struct NotificationAlertArgs {
  std::optional<AppResponseCodesEnum> code;
  std::optional<ResponseStatusModel> response;
  QString detail;  // shown under a success's title; a success's own message is not
};

struct NotificationSnackBarArgs {
  bool canClose = true;
  std::optional<AppResponseCodesEnum> code;
  int duration = 8;  // seconds
  std::optional<ResponseStatusModel> response;
  QString uri;
};

// The one entry through which the program tells the user something.
class NotificationController {
 public:
  using AlertArgs = NotificationAlertArgs;
  using SnackBarArgs = NotificationSnackBarArgs;

  // A code wins over a response; with neither, a success record.
  static void alert(const AlertArgs& args = {});
  static void snackBar(const SnackBarArgs& args = {});

  static ResponseStatusModel _overrideResponse(AppResponseCodesEnum code);

  // Set once by start-up; requests made while no sink is set are dropped.
  static void setSink(NotificationSink* sink);
  static NotificationSink* sink();

 private:
  static ResponseStatusModel record(const std::optional<AppResponseCodesEnum>& code,
                                    const std::optional<ResponseStatusModel>& response);
};
