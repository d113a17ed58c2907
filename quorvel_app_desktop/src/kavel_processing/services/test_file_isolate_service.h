#pragma once

#include <memory>
#include <utility>
#include <vector>

#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include "kavel_processing/models/kavel_test_model.h"
#include "quorvel_async/background_worker.h"
#include "quorvel_async/broadcast.h"
#include "quorvel_async/hand_back.h"
#include "zorp_exception/models/response_status_model.h"

class FileService;

// Owns the decoder worker: decodes test folders off the GUI thread and publishes each decoded
// test on its stream, whoever asked for it.
class TestFileIsolateService : public QObject {
 public:
  using Result = std::pair<ResponseStatusModel, std::shared_ptr<const KavelTestModel>>;

  explicit TestFileIsolateService(const FileService& files, QObject* parent = nullptr);
  ~TestFileIsolateService() override;

  // The process's service: made by the first init, gone with shutdown.
  static void init(const FileService& files);
  static TestFileIsolateService* instance();
  static void shutdown();

  // Success at once when the folder exists (as given or under the tests folder); the test comes on
  // the stream. A missing folder is failed with testNotFound and shown. A decode that fails is
  // published as failed (testFailedToLoad; changedOnDisk when another program kept changing the log
  // while it was read) with an empty test whose path is the requested folder.
  ResponseStatusModel get(const QString& path);
  // Abandons the test being decoded; the requests waiting behind it are served.
  void stop();

  quorvel::Broadcast<Result>& stream() { return stream_; }
  // What the user is told of a test whose log another program changed while it was opened: open it again.
  static ResponseStatusModel changedOnDisk();

 private:
  // Decodes `path` on the worker and publishes what came back, unless it was stopped or the service went.
  QCoro::Task<> decode(QString path);
  void publishDecoded(KavelTestModel test, std::vector<std::exception_ptr> skipped);
  void publishFailure(const QString& path, bool changed);

  const FileService& files_;
  quorvel::Broadcast<Result> stream_;
  std::vector<QCoro::Task<>> decodes_;  // the decodes asked for and not yet back
  quorvel::HandBack back_;              // going, resumes the decodes still waiting with nothing
  quorvel::BackgroundWorker worker_;    // last: joined before the rest goes
};
