#pragma once

#include <array>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <span>
#include <vector>

#include <QIODevice>
#include <QString>
#include <nlohmann/json.hpp>

#include "domain/enums/active_channel_enum.h"
#include "kavel_processing/adapters/test_file_adapter.h"
#include "kavel_processing/enums/report_file_type_enum.h"
#include "kavel_processing/models/kavel_test_model.h"
#include "zorp_exception/models/response_status_model.h"

// How a spreadsheet is made: the records a sheet holds below its titles (a sheet's 1,048,576 rows
// hold 1,048,575), the records of one piece of a sheet that one thread writes and deflates (0:
// chosen from the records and the threads), the threads (0: every processor this process may
// use) and the deflate level (2, measured on a day's sheets: 4 % smaller than 1 for 5 % more work;
// 3 is 16 % smaller than 2 for half as much work again, 6 a quarter smaller for three times it).
struct KavelSpreadsheetPlan {
  std::int64_t recordsPerSheet = 1048575;
  std::int64_t recordsPerPiece = 0;
  int threads = 0;
  int level = 2;
};

// Codecs of the Kavel test folder: the test log, the audio index, WAV files, "data.json" and the
// record exports.
class KavelTestAdapter {
 public:
  static constexpr int kHeaderSize = 320;
  static constexpr int kRecordSize = 224;
  static constexpr int kStandardBlockSize = 17;
  static constexpr int kAudioIndexHeaderSize = 32;
  static constexpr int kAudioEntrySize = 28;
  static constexpr int kWavHeaderSize = 44;

  // ---- test log ----
  static KavelTestModel& processTestInfoFromHeader(std::span<const std::uint8_t> header,
                                                   KavelTestModel& test);
  static KavelStandardModel handleDosimeterStandard(const std::uint8_t* block);
  static void processChannelData(const std::uint8_t* record, KavelChannelDataModel& out);

  static std::array<std::uint8_t, kHeaderSize - TestFileAdapter::kGeneralHeaderSize> processTestInfoToRawData(
      const KavelTestModel& test);
  static void processDosimeterStandardToRawData(const KavelStandardModel& standard, std::uint8_t* block);
  static std::uint8_t calculateChannelSettingsByte(ActiveChannelEnum enabled, ActiveChannelEnum pre,
                                                   ActiveChannelEnum pos);
  static void processChannelDataToRawData(const KavelChannelDataModel& record, std::uint8_t* out);

  // Decodes a whole log: header and records. Throws KavelFormatError for a partial last record or a
  // bad device type. Record indices that wrap at 16 bits are unwrapped by sequence. The records are
  // read from the log's bytes where they stand: `owner` keeps `log` alive and unchanged for as long
  // as the test's lists read it; without one the bytes are copied once.
  // `fill`: when given, the bytes past the header are not there yet: it is called with growing ends
  // (the last one log.size()) and makes the bytes up to each end present, or throws; each piece is
  // then decoded while it is still in the processor's cache.
  using LogFill = std::function<void(std::size_t end)>;
  static void decodeLog(std::span<const std::uint8_t> log, KavelTestModel& test,
                        std::shared_ptr<const void> owner = {}, const LogFill& fill = {});
  // The whole log: header, all mic records, then all mire records.
  static std::vector<std::uint8_t> encodeLog(const KavelTestModel& test);
  // The same bytes handed to `sink` in pieces of about a mebibyte; stops at the first piece the sink
  // refuses (a non-zero result, which it returns), else 0.
  static int encodeLog(const KavelTestModel& test, const std::function<int(const char*, qint64)>& sink);

  // ---- audio ----
  // One 28-byte index entry (without its peak and path).
  static KavelAudioRecordsLogModel processAudioRecordData(const KavelTestModel& test,
                                                          const std::uint8_t* entry);
  static QString audioRecordFileName(const KavelAudioRecordsLogModel& record);
  // The WAV header for `sampleCount` mono float samples at 44.1 kHz.
  static std::array<std::uint8_t, kWavHeaderSize> waveHeader(std::uint32_t sampleCount);

  // ---- data.json ----
  static nlohmann::ordered_json extraInfoToMap(const KavelTestModel& test);
  // Applies a saved "data.json" map. Throws for a non-integer "updatedAt" or a "cuts" value that is
  // not the JSON text of a list; an unreadable cut entry is skipped.
  static void processExtraInfoFromMap(const nlohmann::ordered_json& map, KavelTestModel& test,
                                      std::vector<std::exception_ptr>* skipped = nullptr);

  // ---- export ----
  static const std::array<const char*, 24>& exportTitles();
  // Writes the export; false when the file could not be written, and then `failure` (when given)
  // holds the failed record, whose code says why (disk full, read-only, folder gone ...).
  static bool handleTypeFile(const KavelTestModel& test, const QString& outputPath, ReportFileTypeEnum type,
                             ResponseStatusModel* failure = nullptr);
  static bool processCsvFromTest(const KavelTestModel& test, const QString& path,
                                 ResponseStatusModel* failure = nullptr);
  static bool processExcelFromTest(const KavelTestModel& test, const QString& path,
                                   ResponseStatusModel* failure = nullptr);
  using SpreadsheetPlan = KavelSpreadsheetPlan;
  // The spreadsheet of `test` written to `out` (open and seekable); false when it could
  // not be written. Throws as processExcelFromTest does for a channel short of records.
  static bool writeSpreadsheet(const KavelTestModel& test, QIODevice& out, const SpreadsheetPlan& plan = {});
  // One CSV record line, with its line feed.
  static std::string processChannelDataToRowCsv(const KavelChannelDataModel& record);
};
