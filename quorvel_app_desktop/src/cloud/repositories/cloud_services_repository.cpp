/*
 * Reads one fixed document, trying again after time-outs, and returns it beside a status, so a
 * failed call or an unreadable map reaches the caller as a value and not as an exception.
 */
#include "cloud/repositories/cloud_services_repository.h"

#include "cloud/document_client.h"

#include "platform/helpers/async_helper.h"
#include "zorp_exception/zorp_exception.h"

CloudServicesRepository::CloudServicesRepository(DocumentAccessPtr access, quorvel::Scheduler* retryClock)
    : access_(std::move(access)), retryClock_(retryClock) {}

QCoro::Task<ResponseWith<AppCloudStatusModel>> CloudServicesRepository::get() {
  ResponseStatusModel status;
  AppCloudStatusModel record;
  try {
    // The lambda asks for the client each time it runs, so a later try uses the client current at
    // that moment.
    auto read = AsyncHelper::retryTimeout<nlohmann::ordered_json>(
        [access = access_] { return access->documents().get(kCollection, kDocumentId); }, 5, retryClock_);
    const nlohmann::ordered_json map = co_await std::move(read);
    record = AppCloudStatusModel::fromJson(map);
  } catch (...) {
    status = ZorpException::handle(std::current_exception());
    record = AppCloudStatusModel{};
  }
  co_return ResponseWith<AppCloudStatusModel>{status, record};
}
