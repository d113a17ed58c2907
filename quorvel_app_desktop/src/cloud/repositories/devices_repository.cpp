/*
 * Reads and writes single device documents keyed by serial number, turning exceptions into a
 * status. The two directions differ: a read is tried once and loses any stored PIN before it is
 * parsed, while a write goes through retryTimeout. A failed read is also logged before its status
 * is made.
 */
#include "cloud/repositories/devices_repository.h"

#include "cloud/document_client.h"

#include "platform/helpers/async_helper.h"
#include "zorp_exception/zorp_exception.h"

#include <exception>

namespace {

// An exception_ptr does not expose its message, so it is rethrown here and caught by type;
// whatever is not a std::exception gives the fixed text.
QString errorText(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return QString::fromUtf8(e.what());
  } catch (...) {
    return QStringLiteral("unknown error");
  }
}

}  // namespace

DevicesRepository::DevicesRepository(DocumentAccessPtr access, quorvel::Scheduler* retryClock)
    : access_(std::move(access)), retryClock_(retryClock) {}

QCoro::Task<ResponseWith<DeviceModel>> DevicesRepository::get(QString serialNumber) {
  ResponseStatusModel status;
  DeviceModel record;
  std::exception_ptr error;
  try {
    auto read = access_->documents().get(kCollection, serialNumber);
    nlohmann::ordered_json map = co_await std::move(read);
    // Older records may still hold a PIN; it is never taken from the cloud.
    if (map.is_object() && map.contains("info") && map["info"].is_object()) map["info"].erase("password");
    record = DeviceModel::fromJson(map);
  } catch (...) {
    error = std::current_exception();
  }
  if (error) {
    // Reset before the log call, so the logged map is that of an empty record.
    record = DeviceModel();
    ZorpException::i(QString::fromStdString(record.toJson().dump()), errorText(error));
    status = ZorpException::handle(error);
  }
  co_return ResponseWith<DeviceModel>{status, std::move(record)};
}

QCoro::Task<ResponseStatusModel> DevicesRepository::createOrUpdate(DeviceModel device) {
  ResponseStatusModel status;
  try {
    const nlohmann::ordered_json data = device.getGenericData();
    // The id and the data are captured by copy and not moved into update(), so a second try still
    // has the whole map to send.
    auto write =
        AsyncHelper::retryTimeout<void>([access = access_, id = device.serialNumber,
                                         data] { return access->documents().update(kCollection, id, data); },
                                        5, retryClock_);
    co_await std::move(write);
  } catch (...) {
    status = ZorpException::handle(std::current_exception());
  }
  co_return status;
}
