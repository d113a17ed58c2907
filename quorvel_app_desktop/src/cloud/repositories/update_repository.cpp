/*
 * Fetches a version record by id, trying again after time-outs, and lets VersionUpdateAdapter turn
 * the map into the model. Both steps sit in one try block, so a failure of either gives a status
 * and the default record.
 */
#include "cloud/repositories/update_repository.h"

#include "cloud/document_client.h"

#include "cloud/adapters/version_update_adapter.h"
#include "platform/helpers/async_helper.h"
#include "zorp_exception/zorp_exception.h"

UpdateRepository& UpdateRepository::instance() {
  // Built with the default arguments, so it reads through cloudDocumentAccess().
  static UpdateRepository repository;  // no QObject inside: plain state only
  return repository;
}

UpdateRepository::UpdateRepository(DocumentAccessPtr access, quorvel::Scheduler* retryClock)
    : access_(std::move(access)), retryClock_(retryClock) {}

QCoro::Task<ResponseWith<VersionControlModel>> UpdateRepository::get(QString id) {
  ResponseStatusModel status;
  VersionControlModel record;
  try {
    // The lambda holds its own copies of the access pointer and the id, so it can be run again for
    // each try.
    auto read = AsyncHelper::retryTimeout<nlohmann::ordered_json>(
        [access = access_, id] { return access->documents().get(kCollection, id); }, 5, retryClock_);
    const nlohmann::ordered_json map = co_await std::move(read);
    record = VersionUpdateAdapter::getVersionFromData(map);
  } catch (...) {
    status = ZorpException::handle(std::current_exception());
    record = VersionControlModel{};
  }
  co_return ResponseWith<VersionControlModel>{status, std::move(record)};
}
