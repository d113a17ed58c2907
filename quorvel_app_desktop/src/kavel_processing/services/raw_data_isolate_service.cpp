#include "kavel_processing/services/raw_data_isolate_service.h"

#include <QDir>
#include <QFileInfo>
#include <QUrl>

#include "date_time_helper.h"
#include "i18n/translations.h"
#include "kavel_processing/adapters/export_progress.h"
#include "kavel_processing/adapters/kavel_test_adapter.h"
#include "navigation/controllers/notification_controller.h"
#include "zorp_exception/core/zorp_exception_helper.h"
#include "zorp_exception/zorp_exception.h"

namespace {
RawDataIsolateService* g_instance = nullptr;
}

RawDataIsolateService::RawDataIsolateService(QObject* parent) : QObject(parent) {}

RawDataIsolateService::~RawDataIsolateService() {
  if (g_instance == this) g_instance = nullptr;
}

void RawDataIsolateService::init() {
  if (!g_instance) g_instance = new RawDataIsolateService();
}

RawDataIsolateService* RawDataIsolateService::instance() { return g_instance; }

void RawDataIsolateService::shutdown() { delete g_instance; }

QString RawDataIsolateService::outputPath(const QString& folder, const QString& testName, std::int64_t nowMs,
                                          ReportFileTypeEnum type) {
  // The name comes from the instrument; it must stay one file name inside the chosen folder.
  QString name = testName;
  for (QChar& c : name) {
    if (c < QChar(0x20) || QStringLiteral("\\/:*?\"<>|").contains(c)) c = QLatin1Char('_');
  }
  if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
    name = QStringLiteral("test");
  const QString stamp =
      DateTimeHelper::getDateAndTimeStringFromTimestamp(nowMs, QStringLiteral("HH:mm:ss dd/MM/yyyy"),
                                                        /*isUtc=*/false, /*useDash=*/true);
  return folder + QLatin1Char('/') + name + QLatin1Char('-') + stamp + type.extension();
}

void RawDataIsolateService::request(const QString& outputPath, std::shared_ptr<const KavelTestModel> test,
                                    ReportFileTypeEnum type, Reply done) {
  // The worker reads its own copy: the caller's test (the chart screen's) may be edited meanwhile.
  std::shared_ptr<const KavelTestModel> own = test ? std::make_shared<const KavelTestModel>(*test) : nullptr;
  test.reset();
  progress_.add({.path = outputPath, .type = type});
  waiting_.push_back({outputPath, std::move(own), type, std::move(done)});
  if (!exporting_) exports_ = exportWaiting();
}

namespace {
// What an export hands back.
struct RawExportOutcome {
  bool written = false;
  bool crashed = false;
  // Why the file could not be written, as the writer found it.
  ResponseStatusModel failure = ResponseStatusModel::failed(ZorpExceptionCodesEnum::exceptionDefault);
};
}  // namespace

QCoro::Task<> RawDataIsolateService::exportWaiting() {
  exporting_ = true;
  while (!waiting_.empty()) {
    ExportRequest next = std::move(waiting_.front());
    waiting_.pop_front();
    const QString outputPath = next.outputPath;
    const ReportFileTypeEnum type = next.type;
    std::function<RawExportOutcome()> job = [this, outputPath, test = std::move(next.test), type,
                                             progress = progressBox_.address()] {
      RawExportOutcome out;
      // The writer's reports, thinned to whole percents, go to the GUI thread.
      int lastPercent = 0;
      export_progress::Scope reporting(
          [this, &progress, outputPath, type, &lastPercent](std::int64_t n, std::int64_t total) {
            const int percent = total > 0 ? static_cast<int>(n * 100 / total) : 100;
            if (percent <= lastPercent) return;
            lastPercent = percent;
            progress.post([this, outputPath, type, percent] {
              progress_.add({.path = outputPath, .type = type, .fraction = percent / 100.0});
            });
          });
      try {
        // Only a Kavel test has records to export; anything else writes nothing and is no success.
        out.written = test && test->deviceType == DeviceTypeEnum::kavel &&
                      KavelTestAdapter::handleTypeFile(*test, outputPath, type, &out.failure);
      } catch (...) {
        out.crashed = true;
      }
      out.failure.error = nullptr;  // nothing thrown crosses the threads
      return out;
    };
    const std::optional<RawExportOutcome> back = co_await back_.run<RawExportOutcome>(worker_, job);
    if (!back) co_return;  // the service went
    // Its progress, told before it ended, comes first.
    progressBox_.deliver();
    progress_.add({.path = outputPath,
                   .type = type,
                   .fraction = 1,
                   .finished = true,
                   .written = back->written && !back->crashed});
    ResponseStatusModel status;
    if (back->crashed) {
      status = ResponseStatusModel::failed(ZorpExceptionCodesEnum::exceptionDefault,
                                           t().warnings.zorpException.errorGeneratedFile);
      stream_.add(status);
    } else if (!back->written) {
      status = back->failure;
    }
    if (next.done) next.done(status);
  }
  exporting_ = false;
}

ResponseStatusModel RawDataIsolateService::exportFailure(const ResponseStatusModel& cause) {
  // The system's text for a failed export, and why where the writer knew it.
  const auto& texts = t().warnings.zorpException;
  using C = ZorpExceptionCodesEnum;
  const bool fileFault = cause.hasCode(C::ioExceptionDiskFull) || cause.hasCode(C::ioExceptionReadOnly) ||
                         cause.hasCode(C::ioExceptionFileMissing) ||
                         cause.hasCode(C::ioExceptionFileSystemException) ||
                         cause.hasCode(C::ioExceptionNotMapped);
  const QString reason = fileFault ? ZorpExceptionHelper::getMessage(cause) : QString();
  const bool told = !reason.isEmpty();
  ResponseStatusModel shown = ResponseStatusModel::failed(
      ZorpExceptionCodesEnum::exceptionDefault,
      told ? texts.errorGeneratedFileBecause({.reason = reason}) : texts.errorGeneratedFile);
  shown.code = cause.code;  // kept for the log; the text says it all
  return shown;
}

void RawDataIsolateService::process(ReportFileTypeEnum type, std::shared_ptr<const KavelTestModel> test,
                                    Reply done) {
  const std::optional<QString> folder = folderPicker_ ? folderPicker_() : std::nullopt;
  // Without a folder nothing is written, and the user is told where the file would have needed one.
  if (!folder || folder->isEmpty()) {
    NotificationController::snackBar({.code = AppResponseCodesEnum::reportInvalidPathForFile});
    return;
  }
  const QString path =
      outputPath(*folder, test ? test->name : QString(), DateTimeHelper::getTimestamp(), type);
  request(
      path, std::move(test), type, [this, path, done = std::move(done)](const ResponseStatusModel& status) {
        if (status.isSuccess()) {
          // The success names the file; pressing it opens the folder that holds it.
          // (The code's own text would win over the message, so the success carries the text alone.)
          ResponseStatusModel told;
          told.message =
              t().warnings.zorpException.reportGenerated + QLatin1Char('\n') + QDir::toNativeSeparators(path);
          NotificationController::snackBar(
              {.response = told, .uri = QUrl::fromLocalFile(QFileInfo(path).absolutePath()).toString()});
          stream_.add(ResponseStatusModel{});
        } else {
          NotificationController::alert({.response = exportFailure(status)});
        }
        if (done) done(status);
      });
}
