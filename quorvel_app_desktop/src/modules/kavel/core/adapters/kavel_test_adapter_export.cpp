/*
 * Exports the records of a test as semicolon-separated text or as an Excel workbook.
 * handleTypeFile picks the format, and both writers pull their rows from forEachRecord and their
 * header from exportTitles, so the two outputs share row order and leading columns. Each writer
 * fills a temporary file and moves it over the target at the end. The workbook gets an extra pass
 * before that move, in which its number cells are rewritten from a list collected while the rows
 * were written. I/O failures are reported and return false, whereas a channel with too few records
 * throws.
 */
#include <filesystem>
#include <string>

#include <QFile>
#include <QSaveFile>

#include <xlsxwriter.h>

#include "core/helpers/math_helper.h"
#include "date_time_helper.h"
#include "modules/kavel/core/adapters/export_progress.h"
#include "modules/kavel/core/adapters/kavel_test_adapter.h"
#include "modules/kavel/core/adapters/xlsx_exact_numbers.h"
#include "zorp_exception/errors.h"
#include "zorp_exception/zorp_exception.h"

namespace {

const QString kTimePattern = QStringLiteral("HH:mm:ss dd/MM/yyyy");

std::string number(double v) { return MathHelper::doubleToStringWithComma(v).toStdString(); }

std::string channelTitle(const KavelChannelDataModel& r) {
  return r.channel == ActiveChannelEnum::mire ? "MIRE" : "MIC";
}

std::string timeUtc(std::int64_t stamp) {
  return DateTimeHelper::getDateAndTimeStringFromTimestamp(stamp, kTimePattern, /*isUtc=*/true).toStdString();
}

// Zero is written as a plain "0" instead of a date. Other stamps are shown in local time, unlike
// the Time column, which is in UTC.
std::string overloadStart(std::int64_t stamp) {
  if (stamp == 0) return "0";
  return DateTimeHelper::getDateAndTimeStringFromTimestamp(stamp, kTimePattern, /*isUtc=*/false).toStdString();
}

// Hours, then minutes and seconds in two digits and microseconds in six: 1:02:05.000000.
std::string durationText(std::chrono::microseconds d) {
  const std::int64_t us = d.count();
  // The sign is taken off first, because division and remainder of a negative count would put a
  // minus into several fields. For example, -1500000 becomes -0:00:01.500000.
  const std::int64_t neg = us < 0 ? -1 : 1;
  const std::int64_t a = us * neg;
  char buf[64];
  std::snprintf(buf, sizeof buf, "%s%lld:%02lld:%02lld.%06lld", neg < 0 ? "-" : "",
                static_cast<long long>(a / 3600000000LL), static_cast<long long>(a / 60000000LL % 60),
                static_cast<long long>(a / 1000000LL % 60), static_cast<long long>(a % 1000000LL));
  return buf;
}

// A file that could not be written goes to the error package; the export then fails.
bool writeFailed(const QString& path, const QString& why) {
  ZorpException::handle(zorp::FileSystemException("Cannot write export: " + why.toStdString(), path.toStdString()));
  return false;
}

// The records of the export in order: the mic records, then the mire records, `length` of each.
template <typename Row>
void forEachRecord(const KavelTestModel& test, Row row) {
  // A negative length counts as zero, which leaves an export with just its header.
  const auto length = static_cast<std::size_t>(std::max<std::int64_t>(test.length, 0));
  const auto total = static_cast<std::int64_t>(length) *
                     ((test.enabledChannels.hasMic() ? 1 : 0) + (test.enabledChannels.hasMire() ? 1 : 0));
  std::int64_t done = 0;
  auto channel = [&](const std::vector<KavelChannelDataModel>& list) {
    // Checked before the channel's first row, so row never reads past the list. Mic rows may
    // already have been handed out when the mire list turns out too short, so callers must be able
    // to drop a half-written file. Records beyond the length are ignored.
    if (list.size() < length) throw zorp::IndexError("an enabled channel has fewer records than the test length");
    for (std::size_t i = 0; i < length; ++i) {
      row(list[i]);
      // Progress is reported every 1024 records and at the last one. Two channels of 1500 records
      // give a total of 3000 and reports at 1024, 2048 and 3000.
      if ((++done & 1023) == 0 || done == total) export_progress::visited(done, total);
    }
  };
  if (test.enabledChannels.hasMic()) channel(test.micData);
  if (test.enabledChannels.hasMire()) channel(test.mireData);
}

}  // namespace

// The order here has to match the order in which both writers emit their cells, since nothing else
// ties a title to its value.
const std::array<const char*, 24>& KavelTestAdapter::exportTitles() {
  static const std::array<const char*, 24> titles = {
      "Channel",          "Index",           "Time",
      "Dosimeter One Peaks", "Dosimeter Two Peaks", "Dosimeter Three Peaks",
      "Overload Started At", "Overload Duration", "Test Duration",
      "A Fast Level",     "A Slow Level",    "A Impulse Level",
      "C Fast Level",     "C Slow Level",    "C Impulse Level",
      "Z Fast Level",     "Z Slow Level",    "Z Impulse Level",
      "Dosimeter One Dose", "Dosimeter Two Dose", "Dosimeter Three Dose",
      "Exposure",         "lAeq",            "Octaves"};
  return titles;
}

std::string KavelTestAdapter::processChannelDataToRowCsv(const KavelChannelDataModel& r) {
  std::string line;
  line.reserve(900);
  auto col = [&line](const std::string& text) {
    line += text;
    line += ';';
  };
  col(channelTitle(r));
  col(std::to_string(r.index));
  col(timeUtc(r.timestamp));
  col(std::to_string(r.peaksDosOne));
  col(std::to_string(r.peaksDosTwo));
  col(std::to_string(r.peaksDosThree));
  col(overloadStart(r.overloadStartedAt));
  col(std::to_string(r.overloadDuration));
  col(durationText(r.duration));
  for (double v : {r.aFast, r.aSlow, r.aImpulse, r.cFast, r.cSlow, r.cImpulse, r.zFast, r.zSlow, r.zImpulse, r.doseOne,
                   r.doseTwo, r.doseThree, r.exposure, r.lAeq}) {
    col(number(v));
  }
  // All octaves share the last column, so they are joined by colons inside brackets, with a colon
  // after the last one too: two bands give [a:b:] and none gives [].
  line += '[';
  for (double b : r.octaves) {
    line += number(b);
    line += ':';
  }
  line += "]\n";
  return line;
}

bool KavelTestAdapter::processCsvFromTest(const KavelTestModel& test, const QString& path) {
  // QSaveFile leaves the target untouched until commit, so an early return or an exception from
  // forEachRecord keeps an existing file as it was.
  QSaveFile out(path);
  if (!out.open(QIODevice::WriteOnly)) return writeFailed(path, out.errorString());
  std::string buffer;
  buffer.reserve(1 << 20);
  const auto& titles = exportTitles();
  for (std::size_t i = 0; i < titles.size(); ++i) {
    if (i) buffer += ';';
    buffer += titles[i];
  }
  buffer += '\n';
  bool ok = true;
  auto flush = [&] {
    // A short write is remembered in ok and checked before the commit, because the row callback
    // has no way to stop the loop.
    if (out.write(buffer.data(), static_cast<qint64>(buffer.size())) != static_cast<qint64>(buffer.size())) ok = false;
    buffer.clear();
  };
  forEachRecord(test, [&](const KavelChannelDataModel& r) {
    buffer += processChannelDataToRowCsv(r);
    // Flushing 1024 bytes before the reserved size leaves room for one more typical row without
    // growing the buffer.
    if (buffer.size() > (1 << 20) - 1024) flush();
  });
  flush();
  if (!ok || !out.commit()) return writeFailed(path, out.errorString());
  return true;
}

bool KavelTestAdapter::processExcelFromTest(const KavelTestModel& test, const QString& path) {
  // Written beside the target and renamed into place, so a failed export leaves no partial file.
  const QString temporary = path + QStringLiteral(".part");
  const QByteArray temporaryName = QFile::encodeName(temporary);
  lxw_workbook_options options{};
  // In this mode the library keeps just the current row in memory, so rows must be written in
  // ascending order. Strings are stored inside their cells instead of in a shared table, which
  // leaves <v> elements to the number cells; the rewrite below relies on that when it counts them.
  options.constant_memory = LXW_TRUE;
  lxw_workbook* workbook = workbook_new_opt(temporaryName.constData(), &options);
  if (!workbook) return writeFailed(path, QStringLiteral("no workbook"));
  lxw_worksheet* sheet = workbook_add_worksheet(workbook, nullptr);
  if (!sheet) {
    workbook_close(workbook);
    QFile::remove(temporary);
    return writeFailed(path, QStringLiteral("no worksheet"));
  }
  const auto& titles = exportTitles();
  for (lxw_col_t c = 0; c < titles.size(); ++c) worksheet_write_string(sheet, 0, c, titles[c], nullptr);
  lxw_row_t row = 1;
  std::vector<double> numbers;  // every number cell in writing order, for the exact texts below
  try {
    forEachRecord(test, [&](const KavelChannelDataModel& r) {
      auto text = [&](lxw_col_t c, const std::string& s) { worksheet_write_string(sheet, row, c, s.c_str(), nullptr); };
      // Every number cell has to go through this lambda. One written directly would be absent from
      // the list, and the rewrite would then reject the workbook because the counts differ.
      auto num = [&](lxw_col_t c, double v) {
        worksheet_write_number(sheet, row, c, v, nullptr);
        numbers.push_back(v);
      };
      text(0, channelTitle(r));
      num(1, static_cast<double>(r.index));
      text(2, timeUtc(r.timestamp));
      num(3, static_cast<double>(r.peaksDosOne));
      num(4, static_cast<double>(r.peaksDosTwo));
      num(5, static_cast<double>(r.peaksDosThree));
      text(6, overloadStart(r.overloadStartedAt));
      num(7, static_cast<double>(r.overloadDuration));
      text(8, durationText(r.duration));
      lxw_col_t c = 9;
      for (double v : {r.aFast, r.aSlow, r.aImpulse, r.cFast, r.cSlow, r.cImpulse, r.zFast, r.zSlow, r.zImpulse,
                       r.doseOne, r.doseTwo, r.doseThree, r.exposure, r.lAeq}) {
        num(c++, v);
      }
      // The octaves start at column 23, after 9 leading columns and 14 levels and doses, and take
      // one column each. The "Octaves" title therefore stands above the first band alone.
      for (double b : r.octaves) num(c++, b);
      ++row;
    });
  } catch (...) {
    // Closing frees the workbook but also writes the file, so the removal has to come after it.
    workbook_close(workbook);
    QFile::remove(temporary);
    throw;
  }
  const lxw_error closed = workbook_close(workbook);
  if (closed != LXW_NO_ERROR) {
    QFile::remove(temporary);
    return writeFailed(path, QString::fromLatin1(lxw_strerror(closed)));
  }
  {
    // Numbers that read back as the values written (the writer keeps only 16 digits).
    QFile written(temporary);
    std::optional<QByteArray> exact;
    // The sheet path is the one the library gives to the first worksheet, and this workbook has no
    // other. If the file cannot be opened, exact stays empty and the check below fails the export.
    if (written.open(QIODevice::ReadOnly)) exact = xlsx_exact_numbers::rewrite(written.readAll(), "xl/worksheets/sheet1.xml", numbers);
    written.close();
    QSaveFile replaced(temporary);
    if (!exact || !replaced.open(QIODevice::WriteOnly) || replaced.write(*exact) != exact->size() || !replaced.commit()) {
      QFile::remove(temporary);
      return writeFailed(path, QStringLiteral("cannot write the exact numbers"));
    }
  }
  std::error_code ec;
  // The temporary file lies in the target's own folder, so this is a plain rename that replaces an
  // existing file. The error code overload reports a failure through ec instead of throwing.
  std::filesystem::rename(temporaryName.constData(), QFile::encodeName(path).constData(), ec);
  if (ec) {
    QFile::remove(temporary);
    return writeFailed(path, QString::fromStdString(ec.message()));
  }
  return true;
}

// Any type other than csv produces a workbook.
bool KavelTestAdapter::handleTypeFile(const KavelTestModel& test, const QString& outputPath, ReportFileTypeEnum type) {
  return type == ReportFileTypeEnum::csv ? processCsvFromTest(test, outputPath) : processExcelFromTest(test, outputPath);
}
