#pragma once

#include "cloud/document_client.h"
#include "domain/models/support_request_model.h"
#include "quorvel_async/scheduler.h"
#include "zorp_exception/models/response_status_model.h"

#include <qcoro/qcorotask.h>

// Writes the user's support requests. Holds the database client that was current when it was made.
class SupportRepository {
 public:
  static constexpr std::int64_t kTimeLimitMs = 10000;

  // Without a scheduler, Scheduler::instance().
  explicit SupportRepository(quorvel::cloud::DocumentClient& documents,
                             quorvel::Scheduler* scheduler = nullptr)
      : documents_(documents), scheduler_(scheduler) {}

  // Success carries the code accountSupportCreated; no answer within 10 s is the time-out failure.
  QCoro::Task<ResponseStatusModel> create(SupportRequestModel request);

 private:
  quorvel::cloud::DocumentClient& documents_;
  quorvel::Scheduler* scheduler_;
};
