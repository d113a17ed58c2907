/*
 * Keeps each device family's release list in memory and drives a firmware update from download to
 * hand-over. Creating the service through instance() starts a background pass that calls
 * getUpdates() per family, and successful reads land, sorted, in cache_. checkIfDeviceIsUpdated()
 * reads that cache without waiting, while processUpdate() goes through getUpdates(), fetches both
 * images into the update folder and passes their paths to KavelUsbService. destroyInstance() may
 * run while a coroutine is suspended, so coroutines that use members after a wait hold a weak
 * reference to alive_ and leave once it has expired.
 */
#include "device_link_app/services/device_update_service.h"

#include <QUrl>
#include <algorithm>

#include "device_link_app/services/kavel_usb_service.h"
#include "i18n/translations.h"
#include "kavel_processing/models/kavel_version_update_model.h"
#include "navigation/controllers/notification_controller.h"
#include "platform/helpers/app_helper.h"
#include "platform/services/file_service.h"
#include "platform/services/http_service.h"

namespace {

std::unique_ptr<DeviceUpdateService>& slot() {
  static std::unique_ptr<DeviceUpdateService> service;
  return service;
}

ResponseStatusModel failedStatus() {
  return ResponseStatusModel::failed(ZorpExceptionCodesEnum::exceptionDefault);
}

// A stalled image server would otherwise leave the update pending without a word.
void tellWhenTimedOut(const ResponseStatusModel& download) {
  // Other failures pass without a message here; the caller still returns their status.
  if (!download.hasCode(ZorpExceptionCodesEnum::exceptionTimeout)) return;
  AppHelper::displayAlertError(t().components.customAppUpdateFirmware.downloadTimedOut(
      {.seconds = static_cast<int>(HttpService::kDownloadIdleLimitMs / 1000)}));
}

}  // namespace

DeviceUpdateService::DeviceUpdateService(DeviceUpdateSources sources)
    : sources_(std::move(sources)), updateFolder_(FileService::instance()._updateFolder()) {}

DeviceUpdateService::~DeviceUpdateService() { *alive_ = false; }

DeviceUpdateService& DeviceUpdateService::instance(DeviceUpdateSources sources) {
  // Sources count only when the service is created: later calls ignore theirs until
  // destroyInstance() has emptied the slot. The slot is filled before loading starts, so a nested
  // call finds this service.
  if (!slot()) {
    slot().reset(new DeviceUpdateService(std::move(sources)));
    slot()->handleDevicesVersions();
  }
  return *slot();
}

void DeviceUpdateService::destroyInstance() { slot().reset(); }

int DeviceUpdateService::compare(const VersionModel& a, const VersionModel& b) {
  // The first differing part decides: for 1.10.0 against 1.9.0 the majors tie and 10 > 9 gives 1,
  // where comparing text would put 1.9.0 ahead.
  if (a.major != b.major) return a.major < b.major ? -1 : 1;
  if (a.minor != b.minor) return a.minor < b.minor ? -1 : 1;
  if (a.patch != b.patch) return a.patch < b.patch ? -1 : 1;
  return 0;
}

void DeviceUpdateService::sortVersions(VersionControlModel& record) {
  std::stable_sort(record.versions.begin(), record.versions.end(), [](const auto& a, const auto& b) {
    return a && b && compare(a->version, b->version) > 0;
  });
}

QCoro::Task<void> DeviceUpdateService::handleDevicesVersions() {
  if (!sources_.accountDeviceTypes) co_return;
  std::vector<DeviceTypeEnum> families;
  for (DeviceTypeEnum family : sources_.accountDeviceTypes()) {
    // An account with two instruments of one family needs one read; first-seen order is kept.
    if (std::find(families.begin(), families.end(), family) == families.end()) families.push_back(family);
  }
  std::weak_ptr<bool> alive = alive_;
  for (DeviceTypeEnum family : families) {
    // The result is dropped because getUpdates() fills the cache itself, and one family's failure
    // does not stop the next.
    auto read = getUpdates(family);
    co_await std::move(read);
    if (alive.expired()) co_return;
  }
}

QCoro::Task<ResponseWith<VersionControlModel>> DeviceUpdateService::getUpdates(DeviceTypeEnum family) {
  for (const auto& [cached, record] : cache_) {
    if (cached == family) co_return ResponseWith<VersionControlModel>{ResponseStatusModel{}, record};
  }
  if (!sources_.getVersionRecord) co_return ResponseWith<VersionControlModel>{failedStatus(), {}};
  std::weak_ptr<bool> alive = alive_;
  auto read = sources_.getVersionRecord(family);
  auto [status, record] = co_await std::move(read);
  // cache_ is gone along with the service, so the answer goes straight to the caller.
  if (alive.expired()) co_return ResponseWith<VersionControlModel>{status, record};
  // Failures are not cached, so the next call asks the source again.
  if (status.isSuccess()) {
    sortVersions(record);
    cache_.emplace_back(family, record);
  }
  co_return ResponseWith<VersionControlModel>{status, record};
}

bool DeviceUpdateService::checkIfDeviceIsUpdated(const VersionModel& version) const {
  for (const auto& [family, record] : cache_) {
    // An equal or newer version counts as updated. False can also mean that no Kavel record has
    // been loaded yet.
    if (family == DeviceTypeEnum::kavel) return compare(version, record.latestVersion) >= 0;
  }
  return false;
}

QCoro::Task<ResponseStatusModel> DeviceUpdateService::processUpdate(
    QString usbId, std::shared_ptr<const VersionUpdateModel> release) {
  std::weak_ptr<bool> alive = alive_;
  auto read = getUpdates(DeviceTypeEnum::kavel);
  auto [status, record] = co_await std::move(read);
  if (alive.expired()) co_return failedStatus();
  if (!status.isSuccess()) {
    NotificationController::alert({.code = AppResponseCodesEnum::appNoInternetConnection});
    // A status that is neither success nor failure becomes a failure, so the caller can't mistake
    // it for a started update.
    co_return status.isFailed() ? status : failedStatus();
  }
  if (!release) co_return failedStatus();
  std::shared_ptr<const KavelVersionUpdateModel> chosen;
  for (const auto& entry : record.versions) {
    // The caller's release serves only to pick the version; the image addresses come from the
    // record's own entry. The first match ends the search, and if it is not a Kavel release the
    // cast gives null and the update fails below.
    if (entry && entry->version.getVersion() == release->version.getVersion()) {
      chosen = std::dynamic_pointer_cast<const KavelVersionUpdateModel>(entry);
      break;
    }
  }
  if (!chosen) co_return failedStatus();
  const QUrl mainUri(chosen->mainFirmwareUri);
  const QUrl displayUri(chosen->displayFirmwareUri);
  if (chosen->mainFirmwareUri.isEmpty() || chosen->displayFirmwareUri.isEmpty()) {
    AppHelper::displayAlertError(QStringLiteral("Falha ao atualizar kavel"));
    co_return failedStatus();
  }
  // Firmware goes into the instrument: only images that came whole over https.
  if (mainUri.scheme() != QStringLiteral("https") || displayUri.scheme() != QStringLiteral("https")) {
    AppHelper::displayAlertError(QStringLiteral("Falha ao atualizar kavel"));
    co_return failedStatus();
  }
  HttpService& http = HttpService::instance();
  auto first = http.downloadFile(mainUri, updateFolder_, kMainImage);
  const ResponseStatusModel mainDownload = co_await std::move(first);
  if (alive.expired()) co_return failedStatus();
  if (!mainDownload.isSuccess()) {
    tellWhenTimedOut(mainDownload);
    co_return mainDownload;
  }
  // The second download starts only after the first succeeded, and the instrument is not contacted
  // until both have.
  auto second = http.downloadFile(displayUri, updateFolder_, kDisplayImage);
  const ResponseStatusModel displayDownload = co_await std::move(second);
  if (alive.expired()) co_return failedStatus();
  if (!displayDownload.isSuccess()) {
    tellWhenTimedOut(displayDownload);
    co_return displayDownload;
  }
  // No member is used after this wait, so no further alive check is needed.
  auto update = KavelUsbService::instance().updateKavelFirmware(
      updateFolder_ + QLatin1Char('/') + kMainImage, updateFolder_ + QLatin1Char('/') + kDisplayImage, usbId);
  co_return co_await std::move(update);
}
