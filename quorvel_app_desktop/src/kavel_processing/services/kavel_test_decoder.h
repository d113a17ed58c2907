#pragma once

#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <span>
#include <vector>

#include <QString>

#include "kavel_processing/models/kavel_test_model.h"

// Decodes a test folder into a KavelTestModel with every result computed. Runs in the decoder
// worker; touches only the given folder and shares nothing with the program.
class KavelTestDecoder {
 public:
  struct Context {
    // Checked between steps; a set flag abandons the decode with KavelDecodeCancelled.
    const std::atomic<bool>* cancelled = nullptr;
    // Failures that lost only a part (a cut-log entry); the program reports them.
    std::vector<std::exception_ptr> skipped;
  };

  // The whole decode: log, audio, size, octave mode, saved extra information, results.
  static KavelTestModel processRawData(std::span<const std::uint8_t> log, const QString& folder,
                                       Context* context = nullptr);
  // Reads and decodes "<folder>/TEST.LOG": its records are the file as it was read. Throws
  // KavelLogChanged when another program changed it while it was read, twice in a row.
  static KavelTestModel decodeFolder(const QString& folder, Context* context = nullptr);

  // The audio index, each recording's peak, and the WAV files not yet written.
  static void handleAudioRecords(KavelTestModel& test, const QString& folder);
  static void handleRawAudioData(const std::vector<KavelAudioRecordsLogModel>& records,
                                 const QString& folder);
  // For tests: called after each read of a log at open, before the file is looked at again (where a
  // test changes the file as another program's writer would). Set it while no decode is under way.
  static void setLogReadObserver(std::function<void()> observer);
  // For tests: called after each piece of a log read at open with the bytes read so far (where a test
  // rewrites the file between the pieces). Set it while no decode is under way.
  static void setLogPieceObserver(std::function<void(std::size_t bytesRead)> observer);

  // "data.json": the update time and the cut log.
  static void handleExtraInfoSavedToTest(KavelTestModel& test, const QString& folder, Context* context);

 private:
  // The steps after the log's: audio, size, octave mode, saved extra information, results.
  static void finishDecode(KavelTestModel& test, const QString& folder, Context* context);
};

class KavelDecodeCancelled : public std::exception {
 public:
  const char* what() const noexcept override { return "decode cancelled"; }
};

// The log changed on disk while it was read, again when read a second time.
class KavelLogChanged : public std::exception {
 public:
  const char* what() const noexcept override { return "the test log changed on disk while it was read"; }
};
