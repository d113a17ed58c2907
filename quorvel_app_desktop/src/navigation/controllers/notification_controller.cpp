/*
 * Reduces each alert or message request to one status record plus its display options and hands
 * both to the shell's sink. The sink pointer is shared by the whole process and not owned here, so
 * the object must outlive its time as the sink. Requests are not queued: one made while the
 * pointer is null is logged and lost.
 */
#include "navigation/controllers/notification_controller.h"

#include <QLoggingCategory>

namespace {
NotificationSink* g_sink = nullptr;
Q_LOGGING_CATEGORY(lcNotify, "quorvel.notification")
}  // namespace

void NotificationController::setSink(NotificationSink* sink) { g_sink = sink; }
NotificationSink* NotificationController::sink() { return g_sink; }

ResponseStatusModel NotificationController::_overrideResponse(AppResponseCodesEnum code) {
  return ResponseStatusModel::fromAppCode(code);
}

ResponseStatusModel NotificationController::record(const std::optional<AppResponseCodesEnum>& code,
                                                   const std::optional<ResponseStatusModel>& response) {
  if (code) return _overrideResponse(*code);
  if (response) return *response;
  return ResponseStatusModel{};
}

void NotificationController::alert(const AlertArgs& args) {
  if (!g_sink) {
    qCWarning(lcNotify) << "alert dropped: no shell yet";
    return;
  }
  // Only the detail travels with an alert; its duration and close control keep AppAlertModel's
  // defaults.
  g_sink->alert(record(args.code, args.response), AppAlertModel{.detail = args.detail});
}

void NotificationController::snackBar(const SnackBarArgs& args) {
  if (!g_sink) {
    qCWarning(lcNotify) << "message dropped: no shell yet";
    return;
  }
  g_sink->snackBar(record(args.code, args.response),
                   AppAlertModel{.uri = args.uri, .duration = args.duration, .canClose = args.canClose});
}
