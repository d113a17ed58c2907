/*
 * Writes one support request under its own id, with a limit on the wait for an answer. A time-out
 * is turned into an exception so that it takes the same path to a status as any other failure.
 */
#include "cloud/repositories/support_repository.h"

#include "quorvel_async/timeout.h"
#include "zorp_exception/zorp_exception.h"

QCoro::Task<ResponseStatusModel> SupportRepository::create(SupportRequestModel request) {
  try {
    auto map = request.toJson();
    // A request is always written open and unnamed, whatever the record holds.
    map["name"] = "";
    map["status"] = "open";
    quorvel::Scheduler& clock = scheduler_ ? *scheduler_ : quorvel::Scheduler::instance();
    const auto done = co_await quorvel::withTimeout(
        documents_.update(QStringLiteral("support_requests"), request.id, std::move(map)), kTimeLimitMs,
        clock);
    // An empty result means the limit passed first; the write is not tried again, and it may still
    // have reached the database.
    if (!done) throw zorp::TimeoutException("Future not completed");
  } catch (...) {
    co_return ZorpException::handle(std::current_exception());
  }
  co_return ResponseStatusModel{.status = ResponseStatusEnum::success,
                                .message = ResponseStatusModel::kSuccessMessage,
                                .code = AppResponseCodesEnum(AppResponseCodesEnum::accountSupportCreated),
                                .error = nullptr};
}
