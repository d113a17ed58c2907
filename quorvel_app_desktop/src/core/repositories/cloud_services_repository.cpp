/*
 * Reads one fixed document through the retry helper and returns it as a status record paired with
 * its outcome. An exception from the read or from decoding is turned into a status.
 */
#include "core/repositories/cloud_services_repository.h"

#include "core/helpers/async_helper.h"
#include "zorp_exception/zorp_exception.h"

CloudServicesRepository::CloudServicesRepository(quorvel::cloud::DocumentSource documents,
                                                 quorvel::Scheduler* retryClock)
    : documents_(std::move(documents)), retryClock_(retryClock) {}

QCoro::Task<ResponseWith<AppCloudStatusModel>> CloudServicesRepository::get() {
  ResponseStatusModel status;
  AppCloudStatusModel record;
  try {
    // The lambda copies the source instead of capturing this, and asks it for the client on each
    // run.
    auto read = AsyncHelper::retryTimeout<nlohmann::ordered_json>(
        [documents = documents_] { return documents().get(kCollection, kDocumentId); }, 5, retryClock_);
    const nlohmann::ordered_json map = co_await std::move(read);
    record = AppCloudStatusModel::fromJson(map);
  } catch (...) {
    status = ZorpException::handle(std::current_exception());
    record = AppCloudStatusModel{};
  }
  co_return ResponseWith<AppCloudStatusModel>{status, record};
}
