#pragma once

#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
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
  // Reads and decodes "<folder>/TEST.LOG".
  static KavelTestModel decodeFolder(const QString& folder, Context* context = nullptr);

  // The audio index, each recording's peak, and the WAV files not yet written.
  static void handleAudioRecords(KavelTestModel& test, const QString& folder);
  static void handleRawAudioData(const std::vector<KavelAudioRecordsLogModel>& records,
                                 const QString& folder);
  // Called on the thread that copies a leased log that another program wants to write, before the
  // copy (tests see where and while it runs). Set it while no copy is under way.
  using LeaseCopyObserver = std::function<void()>;
  static void setLeaseCopyObserver(LeaseCopyObserver observer);
  // For tests: the copy of a leased log finds no memory file, as when the descriptors or the memory
  // have run out; its records are then lost.
  static void setLeaseMemoryFileRefused(bool refused);
  // Called on the copying thread each time an open test's records are lost (its log changed on disk
  // and could not be copied); a listener only hands the news on. Returns the id to remove it with.
  static std::uint64_t addRecordsLostListener(std::function<void()> listener);
  static void removeRecordsLostListener(std::uint64_t id);

  // "data.json": the update time and the cut log.
  static void handleExtraInfoSavedToTest(KavelTestModel& test, const QString& folder, Context* context);

 private:
  static KavelTestModel decode(std::span<const std::uint8_t> log, const QString& folder, Context* context,
                               std::shared_ptr<const void> owner, bool fileMapped,
                               std::shared_ptr<const std::atomic<bool>> lost);
};

class KavelDecodeCancelled : public std::exception {
 public:
  const char* what() const noexcept override { return "decode cancelled"; }
};
