#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <optional>

#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include "kavel_processing/enums/report_file_type_enum.h"
#include "kavel_processing/models/kavel_test_model.h"
#include "quorvel_async/background_worker.h"
#include "quorvel_async/broadcast.h"
#include "quorvel_async/hand_back.h"
#include "quorvel_async/mailbox.h"
#include "zorp_exception/models/response_status_model.h"

// Owns the exporter worker: writes a test's records to CSV or a spreadsheet off the GUI thread.
// Where a running export stands: `fraction` of its records written (0 to 1); `finished` once the
// worker has replied, with `written` telling whether the file is there.
struct ExportProgressModel {
  QString path;
  ReportFileTypeEnum type = ReportFileTypeEnum::csv;
  double fraction = 0;
  bool finished = false;
  bool written = false;
};

class RawDataIsolateService : public QObject {
 public:
  // Asks the user for a folder; nullopt when the choice is cancelled. Set by the screens.
  using FolderPicker = std::function<std::optional<QString>()>;
  using Reply = std::function<void(const ResponseStatusModel&)>;

  explicit RawDataIsolateService(QObject* parent = nullptr);
  ~RawDataIsolateService() override;

  static void init();
  static RawDataIsolateService* instance();
  static void shutdown();

  void setFolderPicker(FolderPicker picker) { folderPicker_ = std::move(picker); }

  // Picks a folder, exports and tells the user the outcome; `done` (optional) gets the reply.
  void process(ReportFileTypeEnum type, std::shared_ptr<const KavelTestModel> test, Reply done = {});
  // Exports into `outputPath` and calls `done` on the GUI thread with the outcome.
  void request(const QString& outputPath, std::shared_ptr<const KavelTestModel> test, ReportFileTypeEnum type,
               Reply done);

  // <folder>/<test name with unsafe characters replaced>-HH-mm-ss dd-MM-yyyy<extension>, local time.
  static QString outputPath(const QString& folder, const QString& testName, std::int64_t nowMs,
                            ReportFileTypeEnum type);

  // What the user is shown for a failed export: the system's text for it and, where the writer's
  // failure says why (disk full, read-only, folder gone), that reason.
  static ResponseStatusModel exportFailure(const ResponseStatusModel& cause);

  quorvel::Broadcast<ResponseStatusModel>& stream() { return stream_; }
  // Every export's start, progress (at most one event per whole percent) and end, on the GUI thread.
  quorvel::Broadcast<ExportProgressModel>& progress() { return progress_; }

 private:
  struct ExportRequest {
    QString outputPath;
    std::shared_ptr<const KavelTestModel> test;
    ReportFileTypeEnum type;
    Reply done;
  };
  // Runs the waiting exports one after another, each replied to before the next starts, so that no
  // export's progress comes before the end of the one before it.
  QCoro::Task<> exportWaiting();

  FolderPicker folderPicker_;
  quorvel::Broadcast<ResponseStatusModel> stream_;
  quorvel::Broadcast<ExportProgressModel> progress_;
  std::deque<ExportRequest> waiting_;
  bool exporting_ = false;
  QCoro::Task<> exports_;             // while exporting_
  quorvel::Mailbox progressBox_;      // the writer's progress, from the worker
  quorvel::HandBack back_;            // going, resumes the export still waiting with nothing
  quorvel::BackgroundWorker worker_;  // last: joined before the rest goes
};
