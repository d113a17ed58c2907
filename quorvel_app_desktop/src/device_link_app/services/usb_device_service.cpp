#include "device_link_app/services/usb_device_service.h"

#include <QDir>
#include <QFileInfo>

#include "navigation/controllers/notification_controller.h"
#include "kavel_processing/helpers/test_file_helper.h"
#include "platform/services/file_service.h"
#include "device_link_app/services/kavel_usb_service.h"
#include "kavel_processing/services/test_file_service.h"
#include "kavel_processing/models/kavel_model.h"
#include "quorvel_async/broadcast.h"
#include "quorvel_async/scheduler.h"
#include "quorvel_usb/core/controllers/usb_task_controller.h"
#include "quorvel_usb/core/services/kavel_usb_comm_service.h"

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

bool holdsCompleteTest(const QString& folder) {
  for (const char* name : {"TEST.LOG", "AUDIO.DIR", "MIC0.BIN", "MIC1.BIN"}) {
    if (!QFileInfo(folder + QLatin1Char('/') + QLatin1String(name)).isFile()) return false;
  }
  return true;
}

// Follows one download's task (the one that writes into `folder`: another download of the same
// instrument may have completed just before) until it ends. A completed download is announced; any
// other end removes the folder unless it holds a complete test. The task list is never published
// empty, so the queue is looked at every second instead of listened to.
void followDownload(const QString& usbId, const QString& folder, const QString& testId,
                    quorvel::Broadcast<UsbDeviceService::DownloadedTest>* downloaded, bool removeOnFailure) {
  auto timer = std::make_shared<quorvel::TimerHandle>();
  *timer = quorvel::Scheduler::instance().periodic(1000, [=, weak = std::weak_ptr(timer)] {
    if (!UsbTaskController::hasInstance()) {
      if (auto t = weak.lock()) t->cancel();
      return;
    }
    std::optional<UsbStatusEnum> status;
    for (const auto tasks = UsbTaskController::instance().tasks(); const auto& task : *tasks) {
      if (task.usbId == usbId && task.type == UsbTaskTypeEnum::downloadingTest && task.folder == folder) {
        status = task.status;
      }
    }
    if (status == UsbStatusEnum::running) return;
    if (status == UsbStatusEnum::completed) {
      downloaded->add({.testId = testId, .folder = folder});
    } else if (removeOnFailure && !holdsCompleteTest(folder)) {
      FileService::instance().deleteFolder(folder);
    }
    if (auto t = weak.lock()) t->cancel();
  });
  // The timer's callback holds only a weak reference; the handle stays alive while the timer runs.
  static std::vector<std::shared_ptr<quorvel::TimerHandle>> pending;
  std::erase_if(pending, [](const auto& t) { return !t->isActive(); });
  pending.push_back(timer);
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
  const bool existed = files.isFolderExist(folder);
  const ResponseStatusModel created = files.createFolder(folder);
  if (created.isFailed()) co_return created;

  // The panel of downloads names the test; without a name, by its number on the instrument.
  const QString label = testName.isEmpty() ? QStringLiteral("#%1").arg(*number) : testName;
  auto start = KavelUsbCommService::instance().downloadTest(
      command(usbId, {static_cast<qlonglong>(*number), folder, label}));
  const ResponseStatusModel accepted = co_await std::move(start);
  if (accepted.isFailed()) {
    if (!existed) files.deleteFolder(folder);
    co_return accepted;
  }
  const ResponseStatusModel written =
      files.createFileAsString(nlohmann::ordered_json{{"serialNumber", serialNumber.toStdString()}}, folder);
  followDownload(usbId, folder, testId, &downloaded_, !existed);
  co_return written.isFailed() ? written : accepted;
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

QCoro::Task<ResponseStatusModel> UsbDeviceService::refreshData(QString usbId, std::shared_ptr<DeviceModel> device) {
  auto kavel = std::dynamic_pointer_cast<KavelModel>(device);
  if (!device || !device->type || *device->type != DeviceTypeEnum::kavel || !kavel) {
    co_return ResponseStatusModel{};
  }
  auto t = KavelUsbService::instance().getAllInfo(usbId, kavel);
  auto result = co_await std::move(t);
  co_return result.first;
}

QCoro::Task<void> UsbDeviceService::handleInitialConnectionSettings(std::shared_ptr<KavelModel> kavel, QString usbId) {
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
