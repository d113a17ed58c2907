#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <QFile>
#include <QTemporaryDir>

#include <xlsxwriter.h>

#include "date_time_helper.h"
#include "domain/helpers/math_helper.h"
#include "kavel_processing/adapters/export_progress.h"
#include "kavel_processing/adapters/kavel_test_adapter.h"
#include "kavel_processing/adapters/xlsx_exact_numbers.h"
#include "platform/files/file_writer.h"
#include "platform/services/file_service.h"
#include "quorvel_async/fan_out.h"
#include "zorp_exception/errors.h"
#include "zorp_exception/zorp_exception.h"

namespace {

const QString kTimePattern = QStringLiteral("HH:mm:ss dd/MM/yyyy");

// Room for the longest record line (42 numbers and the texts, a remembered number text copied whole
// past the last one) and the longest cell text.
constexpr std::size_t kLineRoom = 2048;

char* put(char* out, std::string_view text) {
  std::memcpy(out, text.data(), text.size());
  return out + text.size();
}

char* putInteger(char* out, std::int64_t v) { return std::to_chars(out, out + 24, v).ptr; }

char* putTwo(char* out, std::int64_t v) {
  *out++ = static_cast<char>('0' + v / 10);
  *out++ = static_cast<char>('0' + v % 10);
  return out;
}

std::string_view channelTitle(const KavelChannelDataModel& r) {
  return r.channel == ActiveChannelEnum::mire ? "MIRE" : "MIC";
}

// "HH:mm:ss dd/MM/yyyy" in UTC after the time-stamp rule, without a date-time object per record.
char* putTimeUtc(char* out, std::int64_t stamp) {
  const std::int64_t seconds = DateTimeHelper::assertTimestamp(stamp) / 1000;  // never negative
  const std::int64_t daySeconds = seconds % 86400;
  // Civil date from days since 1970-01-01 (proleptic Gregorian).
  const std::int64_t z = seconds / 86400 + 719468;
  const std::int64_t era = z / 146097;
  const std::int64_t doe = z - era * 146097;
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  const std::int64_t day = doy - (153 * mp + 2) / 5 + 1;
  const std::int64_t month = mp < 10 ? mp + 3 : mp - 9;
  const std::int64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);
  out = putTwo(out, daySeconds / 3600);
  *out++ = ':';
  out = putTwo(out, daySeconds / 60 % 60);
  *out++ = ':';
  out = putTwo(out, daySeconds % 60);
  *out++ = ' ';
  out = putTwo(out, day);
  *out++ = '/';
  out = putTwo(out, month);
  *out++ = '/';
  out = putTwo(out, year / 100);  // the rule caps time stamps well before the year 10000
  return putTwo(out, year % 100);
}

// The local time goes through the time zone rules; overloads are rare, so this stays the plain way.
char* putOverloadStart(char* out, std::int64_t stamp) {
  if (stamp == 0) {
    *out++ = '0';
    return out;
  }
  const QByteArray text =
      DateTimeHelper::getDateAndTimeStringFromTimestamp(stamp, kTimePattern, /*isUtc=*/false).toUtf8();
  return put(out, std::string_view(text.constData(),
                                   std::min<std::size_t>(static_cast<std::size_t>(text.size()), 64)));
}

// Hours, then minutes and seconds in two digits and microseconds in six: 1:02:05.000000.
char* putDuration(char* out, std::chrono::microseconds d) {
  const std::int64_t us = d.count();
  if (us < 0) *out++ = '-';
  // The magnitude in unsigned arithmetic: the smallest value has no positive counterpart.
  const std::uint64_t a =
      us < 0 ? std::uint64_t{0} - static_cast<std::uint64_t>(us) : static_cast<std::uint64_t>(us);
  out = std::to_chars(out, out + 24, a / 3600000000ULL).ptr;
  *out++ = ':';
  out = putTwo(out, static_cast<std::int64_t>(a / 60000000ULL % 60));
  *out++ = ':';
  out = putTwo(out, static_cast<std::int64_t>(a / 1000000ULL % 60));
  *out++ = '.';
  const auto micros = static_cast<std::int64_t>(a % 1000000ULL);
  for (std::int64_t div = 100000; div >= 1; div /= 10) *out++ = static_cast<char>('0' + micros / div % 10);
  return out;
}

// Numbers as they are written everywhere: each one through the shortest-text form.
struct PlainNumbers {
  char* put(char* out, double v) const { return MathHelper::writeDoubleWithComma(out, v); }
};

// The texts of the numbers written so far, looked up by the number's bits. A test's levels take few
// distinct values (the instrument gives tenths of a dB), so most numbers of a line were written
// before and are copied instead of formatted again. Each slot keeps the last number that mapped to it.
class RememberedNumbers {
 public:
  // `out` has room for a whole slot text past the number's own.
  char* put(char* out, double v) {
    std::uint64_t bits = 0;
    std::memcpy(&bits, &v, sizeof bits);
    Slot& slot = slots_[(bits * 0x9E3779B97F4A7C15ULL) >> (64 - kSlotBits)];
    if (slot.size != 0 && slot.bits == bits) {
      std::memcpy(out, slot.text, sizeof slot.text);
      return out + slot.size;
    }
    char* const end = MathHelper::writeDoubleWithComma(out, v);
    const auto size = static_cast<std::size_t>(end - out);
    if (size <= sizeof slot.text) {
      slot.bits = bits;
      slot.size = static_cast<std::uint8_t>(size);
      std::memcpy(slot.text, out, size);
    }
    return end;
  }

 private:
  static constexpr int kSlotBits = 13;
  struct Slot {
    std::uint64_t bits = 0;
    std::uint8_t size = 0;  // 0: empty
    char text[23] = {};
  };
  std::vector<Slot> slots_ = std::vector<Slot>(std::size_t{1} << kSlotBits);
};

// One CSV record line with its line feed, written at `out` (kLineRoom free); returns its end.
template <typename Numbers>
char* putCsvLine(char* out, const KavelChannelDataModel& r, Numbers& numbers) {
  const auto col = [&out] { *out++ = ';'; };
  out = put(out, channelTitle(r));
  col();
  out = putInteger(out, r.index);
  col();
  out = putTimeUtc(out, r.timestamp);
  col();
  out = putInteger(out, r.peaksDosOne);
  col();
  out = putInteger(out, r.peaksDosTwo);
  col();
  out = putInteger(out, r.peaksDosThree);
  col();
  out = putOverloadStart(out, r.overloadStartedAt);
  col();
  out = putInteger(out, r.overloadDuration);
  col();
  out = putDuration(out, r.duration);
  col();
  for (const double v : {r.aFast, r.aSlow, r.aImpulse, r.cFast, r.cSlow, r.cImpulse, r.zFast, r.zSlow,
                         r.zImpulse, r.doseOne, r.doseTwo, r.doseThree, r.exposure, r.lAeq}) {
    out = numbers.put(out, v);
    col();
  }
  *out++ = '[';
  for (const double b : r.octaves) {
    out = numbers.put(out, b);
    *out++ = ':';
  }
  *out++ = ']';
  *out++ = '\n';
  return out;
}

// A file that could not be written goes to the error package; the export then fails, and `failure`
// (when given) gets the failed record, whose code says why.
bool writeFailed(const QString& path, int osError, const QString& detail, ResponseStatusModel* failure) {
  std::string what = "Cannot write export";
  if (!detail.isEmpty()) what += " (" + detail.toStdString() + ")";
  const ResponseStatusModel status = FileService::_fileSystemFailure(what, path, osError);
  if (failure) *failure = status;
  return false;
}
bool writeFailed(const FileWriter& out, ResponseStatusModel* failure) {
  const ResponseStatusModel status = out.failure("Cannot write export");
  if (failure) *failure = status;
  return false;
}

// The records of the export in order: the mic records, then the mire records, `length` of each.
template <typename Row>
void forEachRecord(const KavelTestModel& test, Row row) {
  const auto length = static_cast<std::size_t>(std::max<std::int64_t>(test.length, 0));
  const auto total = static_cast<std::int64_t>(length) *
                     ((test.enabledChannels.hasMic() ? 1 : 0) + (test.enabledChannels.hasMire() ? 1 : 0));
  std::int64_t done = 0;
  auto channel = [&](const KavelRecordList& list) {
    if (list.size() < length)
      throw zorp::IndexError("an enabled channel has fewer records than the test length");
    for (std::size_t i = 0; i < length; ++i) {
      row(list[i]);
      if ((++done & 1023) == 0 || done == total) export_progress::visited(done, total);
    }
  };
  if (test.enabledChannels.hasMic()) channel(test.micData);
  if (test.enabledChannels.hasMire()) channel(test.mireData);
}

}  // namespace

const std::array<const char*, 24>& KavelTestAdapter::exportTitles() {
  static const std::array<const char*, 24> titles = {"Channel",
                                                     "Index",
                                                     "Time",
                                                     "Dosimeter One Peaks",
                                                     "Dosimeter Two Peaks",
                                                     "Dosimeter Three Peaks",
                                                     "Overload Started At",
                                                     "Overload Duration",
                                                     "Test Duration",
                                                     "A Fast Level",
                                                     "A Slow Level",
                                                     "A Impulse Level",
                                                     "C Fast Level",
                                                     "C Slow Level",
                                                     "C Impulse Level",
                                                     "Z Fast Level",
                                                     "Z Slow Level",
                                                     "Z Impulse Level",
                                                     "Dosimeter One Dose",
                                                     "Dosimeter Two Dose",
                                                     "Dosimeter Three Dose",
                                                     "Exposure",
                                                     "lAeq",
                                                     "Octaves"};
  return titles;
}

std::string KavelTestAdapter::processChannelDataToRowCsv(const KavelChannelDataModel& r) {
  char line[kLineRoom];
  PlainNumbers numbers;
  return std::string(line, putCsvLine(line, r, numbers));
}

bool KavelTestAdapter::processCsvFromTest(const KavelTestModel& test, const QString& path,
                                          ResponseStatusModel* failure) {
  FileWriter out(path);
  if (!out.open()) return writeFailed(out, failure);
  // Lines go straight into one block, written out whenever it fills up.
  constexpr std::size_t kBlock = 1 << 20;
  std::vector<char> buffer(kBlock + kLineRoom);
  char* at = buffer.data();
  const auto& titles = exportTitles();
  for (std::size_t i = 0; i < titles.size(); ++i) {
    if (i) *at++ = ';';
    at = put(at, titles[i]);
  }
  *at++ = '\n';
  RememberedNumbers numbers;
  bool ok = true;
  auto flush = [&] {
    const auto size = static_cast<qint64>(at - buffer.data());
    if (ok && out.write(buffer.data(), size) != size) ok = false;
    at = buffer.data();
  };
  forEachRecord(test, [&](const KavelChannelDataModel& r) {
    at = putCsvLine(at, r, numbers);
    if (static_cast<std::size_t>(at - buffer.data()) >= kBlock) flush();
  });
  flush();
  if (!ok) return writeFailed(out, failure);
  if (!out.commit()) return writeFailed(out, failure);
  return true;
}

namespace {

// Why a workbook could not be written: the system's error number (0: none) and what failed.
struct WorkbookFailure {
  int osError = 0;
  QString detail;
};

// The records of a piece: [from, to) of the export's order (all mic records, then all mire ones).
struct PieceRange {
  std::int64_t from, to;
};

std::optional<WorkbookFailure> writeWorkbook(const KavelTestModel& test, QIODevice& out,
                                             const KavelTestAdapter::SpreadsheetPlan& plan) {
  // A sheet holds the titles and `perSheet` records; the records past them go on in further sheets
  // named after the first ("Sheet1 (2)", ...), each with the titles again, so that no record is lost.
  const std::int64_t perSheet = std::clamp<std::int64_t>(plan.recordsPerSheet, 1, LXW_ROW_MAX - 1);
  const auto length = std::max<std::int64_t>(test.length, 0);
  const std::int64_t micRecords = test.enabledChannels.hasMic() ? length : 0;
  const std::int64_t records = micRecords + (test.enabledChannels.hasMire() ? length : 0);
  const std::int64_t sheets = std::max<std::int64_t>(1, (records + perSheet - 1) / perSheet);
  if (records > 0) {
    if (test.enabledChannels.hasMic() && test.micData.size() < static_cast<std::size_t>(length))
      throw zorp::IndexError("an enabled channel has fewer records than the test length");
    if (test.enabledChannels.hasMire() && test.mireData.size() < static_cast<std::size_t>(length))
      throw zorp::IndexError("an enabled channel has fewer records than the test length");
  }
  const int threads = plan.threads > 0 ? plan.threads : quorvel::usableProcessors();
  // Pieces small enough that every thread has many, so none waits long for the slowest; large
  // enough that a piece's fresh start of the deflate costs nothing worth saying.
  const std::int64_t perPiece =
      plan.recordsPerPiece > 0 ? plan.recordsPerPiece
                               : std::clamp<std::int64_t>(records / (std::int64_t{threads} * 16), 512, 8192);

  // The writer makes the workbook around empty worksheets; the sheets themselves are streamed into
  // it below, so their numbers keep every digit and no cell is held in memory. That frame is made in
  // a folder of its own: only the export itself goes to the chosen folder, so a failure there is the
  // export's own and says why.
  QByteArray frame;
  lxw_error closed = LXW_NO_ERROR;
  std::vector<std::string> entries;
  std::vector<std::size_t> pieces;
  std::vector<std::vector<PieceRange>> ranges;
  {
    const QTemporaryDir scratch;
    if (!scratch.isValid()) return WorkbookFailure{errno, QStringLiteral("no scratch folder")};
    const QString temporary = scratch.filePath(QStringLiteral("frame.xlsx"));
    const QByteArray temporaryName = QFile::encodeName(temporary);
    lxw_workbook_options options{};
    options.constant_memory = LXW_TRUE;
    lxw_workbook* workbook = workbook_new_opt(temporaryName.constData(), &options);
    if (!workbook) return WorkbookFailure{0, QStringLiteral("no workbook")};
    for (std::int64_t k = 0; k < sheets; ++k) {
      const std::string name = k == 0 ? std::string() : "Sheet1 (" + std::to_string(k + 1) + ")";
      if (!workbook_add_worksheet(workbook, k == 0 ? nullptr : name.c_str())) {
        workbook_close(workbook);
        return WorkbookFailure{0, QStringLiteral("no worksheet")};
      }
      entries.push_back("xl/worksheets/sheet" + std::to_string(k + 1) + ".xml");
      // Sheet k holds the records from `from` on, the mic records first, then the mire records.
      const std::int64_t from = k * perSheet;
      const std::int64_t to = std::min(records, from + perSheet);
      std::vector<PieceRange>& sheetPieces = ranges.emplace_back();
      for (std::int64_t p = from; p < to || sheetPieces.empty(); p += perPiece)
        sheetPieces.push_back({p, std::min(to, p + perPiece)});
      pieces.push_back(sheetPieces.size());
    }
    closed = workbook_close(workbook);
    QFile written(temporary);
    if (closed == LXW_NO_ERROR && written.open(QIODevice::ReadOnly)) frame = written.readAll();
  }
  if (frame.isEmpty()) {
    return WorkbookFailure{0, closed != LXW_NO_ERROR ? QString::fromLatin1(lxw_strerror(closed))
                                                     : QStringLiteral("no workbook")};
  }

  const int lastColumn = records > 0 ? 23 + KavelChannelDataModel::kBandCount - 1 : 23;
  // Runs on the deflating threads: reads the test, writes only its own piece.
  const auto produce = [&](std::size_t k, std::size_t piece, xlsx_exact_numbers::SheetSink& sink) {
    const PieceRange range = ranges[k][piece];
    const std::int64_t sheetFrom = static_cast<std::int64_t>(k) * perSheet;
    const bool first = piece == 0, last = piece + 1 == ranges[k].size();
    std::optional<xlsx_exact_numbers::SheetWriter> writer;
    if (first) {
      const std::int64_t lastRow =
          std::max<std::int64_t>(0, std::min(records, sheetFrom + perSheet) - sheetFrom);
      writer.emplace(sink, lastRow, lastColumn, /*selected=*/k == 0);
      writer->beginRow(0);
      const auto& titles = KavelTestAdapter::exportTitles();
      for (int c = 0; c < static_cast<int>(titles.size()); ++c)
        writer->text(c, titles[static_cast<std::size_t>(c)]);
    } else {
      writer.emplace(sink);
    }
    xlsx_exact_numbers::SheetWriter& sheet = *writer;
    char text[kLineRoom];
    const auto cellText = [&](int c, char* end) {
      sheet.text(c, std::string_view(text, static_cast<std::size_t>(end - text)));
    };
    for (std::int64_t p = range.from; p < range.to; ++p) {
      const KavelChannelDataModel r = p < micRecords
                                          ? test.micData[static_cast<std::size_t>(p)]
                                          : test.mireData[static_cast<std::size_t>(p - micRecords)];
      sheet.beginRow(1 + p - sheetFrom);
      sheet.text(0, channelTitle(r));
      sheet.number(1, static_cast<double>(r.index));
      cellText(2, putTimeUtc(text, r.timestamp));
      sheet.number(3, static_cast<double>(r.peaksDosOne));
      sheet.number(4, static_cast<double>(r.peaksDosTwo));
      sheet.number(5, static_cast<double>(r.peaksDosThree));
      cellText(6, putOverloadStart(text, r.overloadStartedAt));
      sheet.number(7, static_cast<double>(r.overloadDuration));
      cellText(8, putDuration(text, r.duration));
      int c = 9;
      for (const double v : {r.aFast, r.aSlow, r.aImpulse, r.cFast, r.cSlow, r.cImpulse, r.zFast, r.zSlow,
                             r.zImpulse, r.doseOne, r.doseTwo, r.doseThree, r.exposure, r.lAeq}) {
        sheet.number(c++, v);
      }
      for (const double b : r.octaves) sheet.number(c++, b);
    }
    if (last)
      sheet.finish();
    else
      sheet.finishPiece();
    return true;
  };
  const auto written = [&](std::size_t k, std::size_t piece) {
    if (records > 0) export_progress::visited(ranges[k][piece].to, records);
  };
  if (!xlsx_exact_numbers::writeWithSheets(frame, entries, pieces, out, {plan.level, threads}, produce,
                                           written)) {
    // A workbook past what the format holds (4 GiB) fails here too: never a file short of records.
    return WorkbookFailure{EFBIG, QStringLiteral("cannot write the workbook")};
  }
  return std::nullopt;
}

}  // namespace

bool KavelTestAdapter::writeSpreadsheet(const KavelTestModel& test, QIODevice& out,
                                        const SpreadsheetPlan& plan) {
  return !writeWorkbook(test, out, plan);
}

bool KavelTestAdapter::processExcelFromTest(const KavelTestModel& test, const QString& path,
                                            ResponseStatusModel* failure) {
  FileWriter out(path);
  if (!out.open()) return writeFailed(out, failure);
  if (const auto failed = writeWorkbook(test, out, {})) {
    return out.failed() ? writeFailed(out, failure)
                        : writeFailed(path, failed->osError, failed->detail, failure);
  }
  if (!out.commit()) return writeFailed(out, failure);
  return true;
}

bool KavelTestAdapter::handleTypeFile(const KavelTestModel& test, const QString& outputPath,
                                      ReportFileTypeEnum type, ResponseStatusModel* failure) {
  return type == ReportFileTypeEnum::csv ? processCsvFromTest(test, outputPath, failure)
                                         : processExcelFromTest(test, outputPath, failure);
}
