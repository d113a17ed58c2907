#pragma once

#include <qcoro/qcorotask.h>
#include <QString>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "domain/enums/device_type_enum.h"
#include "domain/models/version_control_model.h"
#include "domain/models/version_update_model.h"
#include "zorp_exception/models/response_status_model.h"

class FileService;
class HttpService;

// Where the release lists come from (the cloud's version records and the signed-in account).
struct DeviceUpdateSources {
  // The version record whose document id is the family's value name ("kavel").
  std::function<QCoro::Task<ResponseWith<VersionControlModel>>(DeviceTypeEnum family)> getVersionRecord;
  // The families of the account's registered instruments, in their order (empty when nobody is signed in).
  std::function<std::vector<DeviceTypeEnum>()> accountDeviceTypes;
};

// The firmware releases of each family the account owns, and the update of a connected Kavel instrument
// from downloaded images.
class DeviceUpdateService {
 public:
  static inline const QString kMainImage = QStringLiteral("Kavel.bin");
  static inline const QString kDisplayImage = QStringLiteral("KavelTouchGFX.bin");

  // The first call makes the service and starts loading the account's release lists.
  static DeviceUpdateService& instance(DeviceUpdateSources sources = {});
  static void destroyInstance();

  QCoro::Task<void> handleDevicesVersions();
  QCoro::Task<ResponseWith<VersionControlModel>> getUpdates(DeviceTypeEnum family);
  bool checkIfDeviceIsUpdated(const VersionModel& version) const;
  QCoro::Task<ResponseStatusModel> processUpdate(QString usbId,
                                                 std::shared_ptr<const VersionUpdateModel> release);

  // Newest first, by number (1.10.0 before 1.9.0).
  static void sortVersions(VersionControlModel& record);
  static int compare(const VersionModel& a, const VersionModel& b);

  const QString& _updateFolder() const { return updateFolder_; }

  DeviceUpdateService(const DeviceUpdateService&) = delete;
  DeviceUpdateService& operator=(const DeviceUpdateService&) = delete;
  ~DeviceUpdateService();

 private:
  explicit DeviceUpdateService(DeviceUpdateSources sources);

  DeviceUpdateSources sources_;
  QString updateFolder_;
  std::vector<std::pair<DeviceTypeEnum, VersionControlModel>> cache_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};
