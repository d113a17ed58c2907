#pragma once

#include <QString>

#include "kavel_processing/models/kavel_test_model.h"
#include "kavel_processing/services/test_file_isolate_service.h"
#include "quorvel_async/broadcast.h"
#include "zorp_exception/models/response_status_model.h"

class FileService;
class TestFileService;

// The Kavel module's front to the decoder: asks for tests, re-publishes every decoded test as a
// Kavel test, and saves edited tests as child versions.
class KavelTestFileService {
 public:
  using Result = TestFileIsolateService::Result;

  KavelTestFileService(const FileService& files, TestFileService& library, TestFileIsolateService& decoder);
  ~KavelTestFileService();

  ResponseStatusModel get(const QString& path);
  quorvel::Broadcast<Result>& streamTestData() { return streamTestData_; }
  void dispose();

  // Writes the edited test: the first save of a downloaded test makes a child version folder and
  // the test becomes that child. The version's two files change together or not at all; the save
  // fails when either write fails.
  ResponseStatusModel saveTest(KavelTestModel& test);

 private:
  const FileService& files_;
  TestFileService& library_;
  TestFileIsolateService& decoder_;
  quorvel::Broadcast<Result> streamTestData_;
  quorvel::Subscription subscription_;
};
