#pragma once

#include "framework/cubit.h"
#include "navigation/models/app_alert_model.h"
#include "quorvel_usb/domain/models/usb_task_model.h"
#include "zorp_exception/models/response_status_model.h"

#include <memory>
#include <optional>
#include <vector>

enum class AppWrapStatus { initial };

// Records are shared so the overlays can tell two requests with equal contents apart: a record is
// "the same" only when it is the same object.
using SharedResponse = std::shared_ptr<const ResponseStatusModel>;

struct AppWrapState {
  AppWrapStatus status = AppWrapStatus::initial;
  SharedResponse alertResponse;
  // The task queue's own list object.
  std::shared_ptr<const UsbTaskList> tasks;
  SharedResponse snackBarResponse;
  AppAlertModel alertData;
  framework::FlipFlag toggle;

  struct Changes {
    std::optional<AppAlertModel> alertData;
    SharedResponse alertResponse;
    SharedResponse snackBarResponse;
    std::optional<std::shared_ptr<const UsbTaskList>> tasks;
  };
  // Only the tasks carry over; a response not given is cleared, alertData not given is the default.
  AppWrapState copyWith(const Changes& changes) const {
    AppWrapState next;
    next.status = AppWrapStatus::initial;
    next.alertResponse = changes.alertResponse;
    next.tasks = changes.tasks.value_or(tasks);
    next.snackBarResponse = changes.snackBarResponse;
    next.alertData = changes.alertData.value_or(AppAlertModel{});
    next.toggle = toggle.flipped();
    return next;
  }

  bool operator==(const AppWrapState&) const = default;
};
