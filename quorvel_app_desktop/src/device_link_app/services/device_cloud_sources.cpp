/*
 * Builds the sets of functions through which the device and update services reach the cloud
 * repositories. The registry functions share ownership of the devices repository and pass it by
 * value into their coroutines, so a running call keeps it alive. The update functions hold only a
 * reference, so the update repository must outlive them.
 */
#include "device_link_app/services/device_cloud_sources.h"

#include "cloud/repositories/devices_repository.h"
#include "cloud/repositories/update_repository.h"

namespace {

// Free coroutines with their arguments by value: the frames do not depend on the callers' lambdas.
QCoro::Task<ResponseWith<std::optional<DeviceModel>>> lookUp(std::shared_ptr<DevicesRepository> repository,
                                                             QString serialNumber) {
  auto read = repository->get(std::move(serialNumber));
  auto [status, record] = co_await std::move(read);
  // The status is passed on unchanged, so the caller can still tell a missing document from
  // another failure by its code.
  if (!status.isSuccess()) co_return ResponseWith<std::optional<DeviceModel>>{status, std::nullopt};
  co_return ResponseWith<std::optional<DeviceModel>>{status, std::move(record)};
}

QCoro::Task<void> rewrite(std::shared_ptr<DevicesRepository> repository, DeviceModel device) {
  auto write = repository->createOrUpdate(std::move(device));
  co_await std::move(write);
}

}  // namespace

DeviceRegistry DeviceCloudSources::registry(std::shared_ptr<DevicesRepository> repository) {
  return DeviceRegistry{
      .get = [repository](QString serialNumber) { return lookUp(repository, std::move(serialNumber)); },
      .createOrUpdate =
          [repository](std::shared_ptr<DeviceModel> device) {
            if (!device) return;
            // A copy of the generic part: the connected model goes on changing while the write runs.
            auto started = rewrite(repository, static_cast<const DeviceModel&>(*device));
            // Dropping a QCoro task does not stop it: the write goes on, with its own references
            // in the coroutine frame.
            Q_UNUSED(started);
          },
  };
}

DeviceUpdateSources DeviceCloudSources::updates(
    UpdateRepository& repository, std::function<std::vector<DeviceTypeEnum>()> accountDeviceTypes) {
  return DeviceUpdateSources{
      .getVersionRecord = [&repository](DeviceTypeEnum family) { return repository.get(family.name()); },
      .accountDeviceTypes =
          [types = std::move(accountDeviceTypes)] { return types ? types() : std::vector<DeviceTypeEnum>{}; },
  };
}
