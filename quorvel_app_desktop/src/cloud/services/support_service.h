#pragma once

#include "cloud/repositories/support_repository.h"

// Sends the user's support requests (bound by the account module) and shows each outcome.
class SupportService {
 public:
  // The repository keeps the database client current at this moment.
  explicit SupportService(quorvel::cloud::DocumentClient& documents, quorvel::Scheduler* scheduler = nullptr)
      : repository_(documents, scheduler) {}

  // The outcome, success or not, is shown as a message (NotificationController::snackBar).
  QCoro::Task<ResponseStatusModel> create(SupportRequestModel request);

 private:
  SupportRepository repository_;
};
