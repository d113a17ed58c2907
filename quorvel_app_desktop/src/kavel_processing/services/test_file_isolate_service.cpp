#include "kavel_processing/services/test_file_isolate_service.h"

#include "i18n/translations.h"
#include "kavel_processing/helpers/test_file_helper.h"
#include "kavel_processing/services/kavel_test_decoder.h"
#include "navigation/controllers/notification_controller.h"
#include "platform/services/file_service.h"
#include "zorp_exception/zorp_exception.h"

namespace {
TestFileIsolateService* g_instance = nullptr;
}

TestFileIsolateService::TestFileIsolateService(const FileService& files, QObject* parent)
    : QObject(parent), files_(files) {}

TestFileIsolateService::~TestFileIsolateService() {
  if (g_instance == this) g_instance = nullptr;
}

void TestFileIsolateService::init(const FileService& files) {
  if (!g_instance) g_instance = new TestFileIsolateService(files);
}

TestFileIsolateService* TestFileIsolateService::instance() { return g_instance; }

void TestFileIsolateService::shutdown() { delete g_instance; }

ResponseStatusModel TestFileIsolateService::get(const QString& given) {
  QString path = given;
  if (!files_.isFolderExist(path))
    path = TestFileHelper::addSystemSectionFromTestPath(files_._testsFolder(), path);
  if (!files_.isFolderExist(path)) {
    NotificationController::snackBar({.code = AppResponseCodesEnum::testNotFound});
    return ResponseStatusModel::fromAppCode(AppResponseCodesEnum::testNotFound);
  }
  worker_.post([this, path](const std::atomic<bool>& cancelled) {
    KavelTestDecoder::Context context;
    context.cancelled = &cancelled;
    try {
      KavelTestModel test = KavelTestDecoder::decodeFolder(path, &context);
      QMetaObject::invokeMethod(
          this,
          [this, t = std::move(test), s = std::move(context.skipped)]() mutable {
            publishDecoded(std::move(t), std::move(s));
          },
          Qt::QueuedConnection);
    } catch (const KavelDecodeCancelled&) {
      // Stopped on purpose: this request gets no reply.
    } catch (const KavelLogChanged&) {
      QMetaObject::invokeMethod(
          this, [this, path] { publishFailure(path, true); }, Qt::QueuedConnection);
    } catch (...) {
      QMetaObject::invokeMethod(
          this, [this, path] { publishFailure(path, false); }, Qt::QueuedConnection);
    }
  });
  return {};
}

void TestFileIsolateService::stop() { worker_.cancelCurrent(); }

void TestFileIsolateService::publishDecoded(KavelTestModel test, std::vector<std::exception_ptr> skipped) {
  for (auto& e : skipped) ZorpException::handle(e);
  stream_.add({ResponseStatusModel{}, std::make_shared<const KavelTestModel>(std::move(test))});
}

ResponseStatusModel TestFileIsolateService::changedOnDisk() {
  return ResponseStatusModel::failed(ZorpExceptionCodesEnum::ioExceptionFileSystemException,
                                     t().warnings.zorpException.testChangedOnDisk);
}

void TestFileIsolateService::publishFailure(const QString& path, bool changed) {
  const ResponseStatusModel status =
      changed ? changedOnDisk() : ResponseStatusModel::fromAppCode(AppResponseCodesEnum::testFailedToLoad);
  // An empty test that carries the requested folder, so the failure is tied to its request.
  auto failed = std::make_shared<KavelTestModel>();
  failed->path = path;
  stream_.add({status, std::move(failed)});
  if (changed) {
    NotificationController::alert({.response = status});
  } else {
    NotificationController::alert({.code = AppResponseCodesEnum::testFailedToLoad, .response = status});
  }
}
