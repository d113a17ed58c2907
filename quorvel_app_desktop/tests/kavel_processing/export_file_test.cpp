// Spreadsheets with more records than one sheet holds, read back by another program. (How an export
// is placed among what the user has in the folder: tests/reports/written_files_test.cpp.)

#include <gtest/gtest.h>

#include <iostream>
#include <string>

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include "kavel_log_fixture.h"
#include "kavel_processing/adapters/kavel_test_adapter.h"
#include "kavel_processing/helpers/kavel_test_helper.h"

using namespace kavel_fixture;

namespace {

KavelTestModel decodedTest(int seconds) {
  KavelTestModel t;
  const Bytes bytes = kavel_fixture::log(seconds);
  KavelTestAdapter::decodeLog(bytes.data(), t);
  KavelTestHelper::handleTestSize(t);
  return t;
}

class ExportFiles : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(dir_.isValid()); }
  QTemporaryDir dir_;
};

}  // namespace

namespace {

// Reads a spreadsheet with another program (openpyxl, read-only) and prints its sheet names, then
// the records per channel, the rows that are not the next record of their channel, whole (every
// level of the fixture's record at that second) and in the export's order (all mic, then all mire),
// and the cells that differ from the CSV export's value of the same record (a number equal to the
// CSV's number, a text equal to its text; the octaves column's bands one a column).
const char* kSheetReader = R"(
import sys, openpyxl
book = openpyxl.load_workbook(sys.argv[1], read_only=True)
csv = open(sys.argv[2], encoding="utf-8")
next(csv)
counts = {"MIC": 0, "MIRE": 0}
wrong = 0
differ = 0
def same(cell, text):
    if isinstance(cell, str):
        return cell == text
    try:
        return cell is not None and float(text) == cell
    except ValueError:
        return False
for sheet in book.worksheets:
    rows = sheet.iter_rows(values_only=True)
    titles = next(rows)
    if titles[0] != "Channel" or titles[23] != "Octaves":
        wrong += 1
    for row in rows:
        fields = next(csv).rstrip("\n").split(";")
        texts = fields[:23] + fields[23].strip("[]").split(":")[:-1]
        if len(texts) != len(row) or not all(same(c, t) for c, t in zip(row, texts)):
            differ += 1
        channel, index = row[0], row[1]
        if channel not in counts or (channel == "MIC" and counts["MIRE"] > 0):
            wrong += 1
            continue
        second = counts[channel]
        if (index != second or row[10] != 70 + second % 50 or row[9] != 71 or row[22] != 80
                or len(row) != 51 or row[50] != 40):
            wrong += 1
        counts[channel] += 1
if next(csv, None) is not None:
    differ += 1
print("|".join(sheet.title for sheet in book.worksheets))
print(counts["MIC"], counts["MIRE"], wrong, differ)
)";

bool hasSheetReader() {
  QProcess probe;
  probe.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QStringLiteral("import openpyxl")});
  return probe.waitForFinished(30000) && probe.exitStatus() == QProcess::NormalExit && probe.exitCode() == 0;
}

}  // namespace

// A spreadsheet of more records than a sheet's 1,048,576 rows hold (titles and 1,048,575 records)
// keeps every record: they go on in further sheets named after the first. Every record of both
// channels is read back by another program, in order and whole, every cell equal to the CSV's value. The long
// tests (just past one sheet: 2 x 524,288 records; 7 days: 2 x 604,800) take the reader about ten minutes, so
// they run only where QUORVEL_LONG_EXPORTS is set (never in the suites CI runs).
TEST_F(ExportFiles, ASpreadsheetKeepsEveryRecordPastOneSheet) {
  if (!hasSheetReader()) {
    if (qEnvironmentVariableIsSet("CI")) FAIL() << "python3-openpyxl is missing (scripts/install-deps)";
    GTEST_SKIP() << "no /usr/bin/python3 with openpyxl here (scripts/install-deps installs python3-openpyxl)";
  }
  const bool runLong = qEnvironmentVariableIsSet("QUORVEL_LONG_EXPORTS");
  struct Case {
    const char* name;
    int seconds;
    bool isLong;
    const char* sheets;
  };
  const Case cases[] = {{"8 h", 28800, false, "Sheet1"},
                        {"just past one sheet", 524288, true, "Sheet1|Sheet1 (2)"},
                        {"7 days", 604800, true, "Sheet1|Sheet1 (2)"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.isLong && !runLong) {
      std::cout << "[ NOTE ] " << c.name << ": runs where QUORVEL_LONG_EXPORTS is set\n";
      continue;
    }
    const QString path = dir_.path() + QStringLiteral("/long.xlsx");
    const QString csv = dir_.path() + QStringLiteral("/long.csv");
    {
      const KavelTestModel test = decodedTest(c.seconds);
      ASSERT_EQ(test.length, c.seconds);
      ASSERT_TRUE(KavelTestAdapter::processExcelFromTest(test, path));
      ASSERT_TRUE(KavelTestAdapter::processCsvFromTest(test, csv));
    }
    QProcess reader;
    reader.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral("-c"), QString::fromLatin1(kSheetReader), path, csv});
    ASSERT_TRUE(reader.waitForFinished(600000));
    ASSERT_EQ(reader.exitCode(), 0) << reader.readAllStandardError().toStdString();
    const QStringList lines =
        QString::fromUtf8(reader.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines[0], QString::fromLatin1(c.sheets));
    const QString counts =
        QString::number(c.seconds) + QLatin1Char(' ') + QString::number(c.seconds) + QStringLiteral(" 0 0");
    EXPECT_EQ(lines[1], counts) << "mic records, mire records, wrong rows, rows unlike the CSV's";
    std::cout << "[ NOTE ] " << c.name << ": sheets " << lines[0].toStdString()
              << ", records MIC MIRE wrong unlike-CSV " << lines[1].toStdString() << "\n";
    QFile::remove(path);
    QFile::remove(csv);
  }
}
