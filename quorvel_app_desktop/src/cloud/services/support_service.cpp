/*
 * Passes the request to the repository, waits for its status and shows that before the caller
 * resumes.
 */
#include "cloud/services/support_service.h"

#include "navigation/controllers/notification_controller.h"

QCoro::Task<ResponseStatusModel> SupportService::create(SupportRequestModel request) {
  const ResponseStatusModel result = co_await repository_.create(std::move(request));
  NotificationController::snackBar({.response = result});
  co_return result;
}
