/*
 * Runs test decodes on a background worker and publishes their outcomes. A request is answered
 * twice: at once with whether the folder was found, then on the stream when the coroutine started
 * for it gets the worker's outcome back. The job turns each way a decode can end into a plain
 * outcome value, and publishing and user messages happen after the hand-back. A stopped decode
 * publishes nothing, so a caller must not count on a second answer.
 */
#include "kavel_processing/services/test_file_isolate_service.h"

#include <functional>
#include <optional>

#include "i18n/translations.h"
#include "kavel_processing/helpers/test_file_helper.h"
#include "kavel_processing/services/kavel_test_decoder.h"
#include "navigation/controllers/notification_controller.h"
#include "platform/services/file_service.h"
#include "zorp_exception/zorp_exception.h"

namespace {
// Null until init and again after shutdown, since the destructor clears it. A service constructed
// directly is not registered here.
TestFileIsolateService* g_instance = nullptr;

// What a decode hands back: the test, or why there is none.
struct IsolateDecodeOutcome {
  // Starts as failed, so an outcome counts as a test only when the job says so.
  enum class Kind { decoded, cancelled, changed, failed } kind = Kind::failed;
  KavelTestModel test;
  std::vector<std::exception_ptr> skipped;
};
}  // namespace

// Only a reference to the file service is kept, so it must outlive this object.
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
  // Finished decodes are dropped here, at the next request, which keeps the list from growing.
  // Requests are not merged: asking twice for one folder queues two decodes.
  std::erase_if(decodes_, [](const QCoro::Task<>& decode) { return decode.isReady(); });
  decodes_.push_back(decode(path));
  return {};
}

// The path is taken by value because the coroutine runs on after get has returned and its local
// string is gone.
QCoro::Task<> TestFileIsolateService::decode(QString path) {
  using Kind = IsolateDecodeOutcome::Kind;
  // The job captures the path alone and not the service, so the worker shares no state with it.
  // The final catch turns whatever else is thrown into a failed outcome.
  std::function<IsolateDecodeOutcome(const std::atomic<bool>&)> job =
      [path](const std::atomic<bool>& cancelled) {
        IsolateDecodeOutcome out;
        KavelTestDecoder::Context context;
        context.cancelled = &cancelled;
        try {
          out.test = KavelTestDecoder::decodeFolder(path, &context);
          out.skipped = std::move(context.skipped);
          out.kind = Kind::decoded;
        } catch (const KavelDecodeCancelled&) {
          out.kind = Kind::cancelled;
        } catch (const KavelLogChanged&) {
          out.kind = Kind::changed;
        } catch (...) {
          out.kind = Kind::failed;
        }
        return out;
      };
  // The result is tested before any member is used again, because an empty one means the service
  // is being destroyed.
  std::optional<IsolateDecodeOutcome> back = co_await back_.run<IsolateDecodeOutcome>(worker_, job);
  if (!back) co_return;  // the service went
  switch (back->kind) {
    case Kind::decoded:
      publishDecoded(std::move(back->test), std::move(back->skipped));
      break;
    case Kind::cancelled:
      break;  // stopped on purpose: this request gets no reply
    case Kind::changed:
      publishFailure(path, true);
      break;
    case Kind::failed:
      publishFailure(path, false);
      break;
  }
}

// The decoder looks at the flag between its steps, so the running decode ends at its next check
// and not at once.
void TestFileIsolateService::stop() { worker_.cancelCurrent(); }

void TestFileIsolateService::publishDecoded(KavelTestModel test, std::vector<std::exception_ptr> skipped) {
  // A skipped part does not fail the test: its exception is handled here and the test is still
  // published as a success.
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
  // The changed-on-disk status brings its own text, so it is shown without an app code.
  if (changed) {
    NotificationController::alert({.response = status});
  } else {
    NotificationController::alert({.code = AppResponseCodesEnum::testFailedToLoad, .response = status});
  }
}
