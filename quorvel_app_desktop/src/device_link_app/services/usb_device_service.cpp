#include "device_link_app/services/usb_device_service.h"

#include <QDir>
#include <QFileInfo>

#include "device_link_app/services/kavel_usb_service.h"
#include "i18n/translations.h"
#include "kavel_processing/helpers/test_file_helper.h"
#include "kavel_processing/models/kavel_model.h"
#include "kavel_processing/services/test_file_service.h"
#include "kavel_processing/services/test_version_files.h"
#include "navigation/controllers/notification_controller.h"
#include "platform/services/file_service.h"
#include "quorvel_async/broadcast.h"
#include "quorvel_async/scheduler.h"
#include "quorvel_usb/core/controllers/usb_task_controller.h"
#include "quorvel_usb/core/services/kavel_usb_comm_service.h"
#include "zorp_exception/core/zorp_exception_helper.h"

namespace {

UsbCommandModel command(const QString& usbId, QVariantList payload = {}) {
  return UsbCommandModel{.usbId = usbId, .payload = std::move(payload)};
}

QString devicePath(DeviceTypeEnum type, const QString& deviceId) {
  if (const TestFileService* library = TestFileService::instance()) {
    return library->getDevicePathFromTypeAndId(type, deviceId);
  }
  return TestFileService(FileService::instance()).getDevicePathFromTypeAndId(type, deviceId);
}

// Whether the plugin still runs a task for the instrument (an ended one stays in its list until its
// worker has returned). Unknown when the plugin cannot be asked.
QCoro::Task<std::optional<bool>> pluginBusy(QString usbId) {
  auto ask = KavelUsbCommService::instance().getTaskStatus(command(usbId));
  const ResponseWith<quorvel_usb::Json> reply = co_await std::move(ask);
  if (reply.first.isFailed()) co_return std::nullopt;
  co_return !(reply.second.is_null() || reply.second.empty());
}

// Puts a whole download (the caller has checked it is) in place of its final folder (which, when
// there, is an incomplete one: a whole one is never offered for download). The test appears at once
// and complete; the old copy is removed only once the new one is in place.
ResponseStatusModel placeDownload(const QString& staging, const QString& folder) {
  return TestVersionFiles::replaceFolder(FileService::instance(), staging, folder);
}

// One download being followed to its end.
struct FollowedDownload {
  QString usbId;
  QString staging;
  QString folder;
  QString testId;
  quorvel::Broadcast<UsbDeviceService::DownloadedTest>* downloaded = nullptr;
  bool taskEnded = false;
  bool asking = false;
  // The program gave the download up (its own file could not be written): nothing of it is kept.
  bool abandoned = false;
  int unanswered = 0;
};

// Where a whole download goes, known by the test it holds: its number's folder, unless the library
// keeps another test of that number there (the instrument numbered its tests again), which stays.
QString downloadTarget(const FollowedDownload& d) {
  const auto number = TestFileHelper::getTestIdFromTestUniqueId(d.testId);
  if (!number) return d.folder;
  const QString deviceFolder = TestFileHelper::getDevicePathFromTestPath(d.folder);
  if (const TestFileService* library = TestFileService::instance()) {
    return library->downloadTargetFor(d.staging, deviceFolder, *number);
  }
  return TestFileService(FileService::instance()).downloadTargetFor(d.staging, deviceFolder, *number);
}

// The plugin not answering for this many looks means the instrument is gone and its worker with it.
constexpr int kUnansweredLooks = 30;

// The plugin's worker has returned: a whole download goes into place (also one whose task left the
// queue early), anything else goes.
void endDownload(const FollowedDownload& d) {
  if (!d.abandoned && TestVersionFiles::isWholeDownload(d.staging)) {
    const QString folder = downloadTarget(d);
    const ResponseStatusModel placed =
        folder.isEmpty() ? FileService::_setResponseError(AppResponseCodesEnum::fileInvalidFolder)
                         : placeDownload(d.staging, folder);
    if (placed.isSuccess()) {
      d.downloaded->add({.testId = d.testId, .folder = folder});
      return;
    }
    NotificationController::snackBar({.response = UsbDeviceService::downloadFailure(placed)});
  }
  QDir(d.staging).removeRecursively();
}

// A download that failed on the computer's side says why (disk full, read-only, missing folder)
// rather than only that it failed.
void tellFileFailure(const QString& failureCode) {
  const auto code = ZorpExceptionCodesEnum::fromName(failureCode);
  if (!code) return;
  if (*code != ZorpExceptionCodesEnum::ioExceptionDiskFull &&
      *code != ZorpExceptionCodesEnum::ioExceptionReadOnly &&
      *code != ZorpExceptionCodesEnum::ioExceptionFileMissing) {
    return;
  }
  NotificationController::snackBar(
      {.response = UsbDeviceService::downloadFailure(ResponseStatusModel::failed(*code))});
}

QCoro::Task<void> askWhetherTheWorkerEnded(std::shared_ptr<FollowedDownload> d,
                                           std::weak_ptr<quorvel::TimerHandle> timer) {
  d->asking = true;
  auto asking = pluginBusy(d->usbId);
  const std::optional<bool> busy = co_await std::move(asking);
  d->asking = false;
  if (!busy) ++d->unanswered;
  if (busy == false || d->unanswered >= kUnansweredLooks) {
    if (auto t = timer.lock(); t && t->isActive()) {
      t->cancel();
      endDownload(*d);
    }
  }
}

// Follows one download (its task is the one that writes into `staging`: another download of the
// same instrument may have completed just before) until it ends. A completed download is renamed into
// place and announced. Any other end waits until the plugin's worker has returned, since until then
// it may still create or remove files there (removing the folder under it used to leave an empty
// one), and then removes the staging folder. The task list is never published empty, so the queue is
// looked at every second instead of listened to.
std::shared_ptr<FollowedDownload> followDownload(
    const QString& usbId, const QString& staging, const QString& folder, const QString& testId,
    quorvel::Broadcast<UsbDeviceService::DownloadedTest>* downloaded) {
  auto d = std::make_shared<FollowedDownload>(FollowedDownload{
      .usbId = usbId, .staging = staging, .folder = folder, .testId = testId, .downloaded = downloaded});
  auto timer = std::make_shared<quorvel::TimerHandle>();
  *timer = quorvel::Scheduler::instance().periodic(1000, [d, weak = std::weak_ptr(timer)] {
    // Shutting down: the start-up recovery removes what is left.
    if (!UsbTaskController::hasInstance()) {
      if (auto t = weak.lock()) t->cancel();
      return;
    }
    if (!d->taskEnded) {
      std::optional<UsbStatusEnum> status;
      // Why the plugin could not write the files, when it said (a file failure code's name).
      QString failureCode;
      for (const auto tasks = UsbTaskController::instance().tasks(); const auto& task : *tasks) {
        if (task.usbId == d->usbId && task.type == UsbTaskTypeEnum::downloadingTest &&
            task.folder == d->staging) {
          status = task.status;
          failureCode = task.failureCode;
        }
      }
      if (status == UsbStatusEnum::running) return;
      d->taskEnded = true;
      if (status == UsbStatusEnum::failed) tellFileFailure(failureCode);
      if (status == UsbStatusEnum::completed) {
        if (auto t = weak.lock()) t->cancel();
        endDownload(*d);
        return;
      }
    }
    if (!d->asking) {
      auto asking = askWhetherTheWorkerEnded(d, weak);
      Q_UNUSED(asking);
    }
  });
  // The timer's callback holds only a weak reference; the handle stays alive while the timer runs.
  static std::vector<std::shared_ptr<quorvel::TimerHandle>> pending;
  std::erase_if(pending, [](const auto& t) { return !t->isActive(); });
  pending.push_back(timer);
  return d;
}

}  // namespace

UsbDeviceService& UsbDeviceService::instance() {
  static UsbDeviceService service;  // plain state only
  return service;
}

bool UsbDeviceService::isClockLagging(std::int64_t deviceTimeAt, std::int64_t retrievedAt, std::int64_t now) {
  const std::int64_t minutes = (retrievedAt - deviceTimeAt) / 60000;  // cut toward zero
  return minutes >= kClockLagMinutes && deviceTimeAt <= now;
}

QCoro::Task<ResponseStatusModel> UsbDeviceService::downloadTest(QString serialNumber, QString testId,
                                                                DeviceTypeEnum type, QString usbId,
                                                                QString deviceId, QString testName) {
  const auto number = TestFileHelper::getTestIdFromTestUniqueId(testId);
  const QString deviceFolder = deviceId.isEmpty() ? QString() : devicePath(type, deviceId);
  if (!number || deviceFolder.isEmpty()) {
    // Without an identifier every such instrument would share one folder.
    co_return FileService::_setResponseError(AppResponseCodesEnum::fileInvalidFolder);
  }
  const QString folder = deviceFolder + QLatin1Char('/') + QString::number(*number);
  const FileService& files = FileService::instance();
  const ResponseStatusModel created = files.createFolder(deviceFolder);
  if (created.isFailed()) co_return downloadFailure(created);
  // The files go into a folder of this download's own, renamed into place once all are whole.
  auto [made, staging] =
      TestVersionFiles::makeStagingFolder(files, folder, TestVersionFiles::kDownloadSuffix);
  if (made.isFailed()) co_return downloadFailure(made);

  // The panel of downloads names the test; without a name, by its number on the instrument.
  const QString label = testName.isEmpty() ? QStringLiteral("#%1").arg(*number) : testName;
  auto start = KavelUsbCommService::instance().downloadTest(
      command(usbId, {static_cast<qlonglong>(*number), staging, label}));
  const ResponseStatusModel accepted = co_await std::move(start);
  if (accepted.isFailed()) {
    QDir(staging).removeRecursively();  // refused: no worker writes there
    co_return accepted;
  }
  const ResponseStatusModel written =
      files.createFileAsString(nlohmann::ordered_json{{"serialNumber", serialNumber.toStdString()}}, staging);
  // It ends with the download, and removes the staging folder when the download fails.
  const auto followed = followDownload(usbId, staging, folder, testId, &downloaded_);
  if (written.isFailed()) {
    // A download that outran the cancel is whole but without this file: it is not kept either.
    followed->abandoned = true;
    // Where not even this small file fits, the test's files will not either.
    if (UsbTaskController::hasInstance()) {
      // The program gives the download up: it failed, the user canceled nothing.
      auto cancel = UsbTaskController::instance().cancelDownload(usbId, UsbStatusEnum::failed);
      co_await std::move(cancel);
    }
    co_return downloadFailure(written);
  }
  co_return accepted;
}

ResponseStatusModel UsbDeviceService::downloadFailure(ResponseStatusModel cause) {
  if (cause.isSuccess()) return cause;
  const QString reason = ZorpExceptionHelper::getMessage(cause);
  const auto& texts = t().warnings.zorpException;
  cause.message = reason.isEmpty() ? texts.downloadFailed : texts.downloadFailedBecause({.reason = reason});
  // The text says it all now; the code stays for the log.
  if (cause.hasAppCode()) cause.code = ZorpExceptionCodesEnum::ioExceptionFileSystemException;
  return cause;
}

QCoro::Task<ResponseStatusModel> UsbDeviceService::deleteTest(QString testId, QString usbId) {
  const auto number = TestFileHelper::getTestIdFromTestUniqueId(testId);
  ResponseStatusModel status;
  if (!number) {
    status = ResponseStatusModel::failed(ZorpExceptionCodesEnum::exceptionDefault);
  } else {
    auto t = KavelUsbCommService::instance().deleteTest(command(usbId, {static_cast<qlonglong>(*number)}));
    status = co_await std::move(t);
    if (status.isSuccess()) status.code = AppResponseCodesEnum::testDeleted;
  }
  NotificationController::snackBar({.response = status});
  co_return status;
}

QCoro::Task<ResponseStatusModel> UsbDeviceService::refreshData(QString usbId,
                                                               std::shared_ptr<DeviceModel> device) {
  auto kavel = std::dynamic_pointer_cast<KavelModel>(device);
  if (!device || !device->type || *device->type != DeviceTypeEnum::kavel || !kavel) {
    co_return ResponseStatusModel{};
  }
  auto t = KavelUsbService::instance().getAllInfo(usbId, kavel);
  auto result = co_await std::move(t);
  co_return result.first;
}

QCoro::Task<void> UsbDeviceService::handleInitialConnectionSettings(std::shared_ptr<KavelModel> kavel,
                                                                    QString usbId) {
  const std::int64_t now = quorvel::Scheduler::instance().nowMs();
  if (!kavel || !isClockLagging(kavel->deviceTimeAt, kavel->retrievedAt, now)) co_return;
  auto t = updateDeviceTime(now, usbId);
  const ResponseStatusModel status = co_await std::move(t);
  if (status.isSuccess()) {
    kavel->deviceTimeAt = now;
    kavel->retrievedAt = now;
  }
}

QCoro::Task<ResponseStatusModel> UsbDeviceService::updateDeviceTime(std::int64_t timeMs, QString usbId) {
  auto t = KavelUsbCommService::instance().setDateTime(command(usbId, {static_cast<qlonglong>(timeMs)}));
  co_return co_await std::move(t);
}
