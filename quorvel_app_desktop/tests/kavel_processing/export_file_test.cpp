// The record exports against what the user has in the chosen folder (a file named like the
// writer's temporary one, a private file, a link, a kill before the rename) and spreadsheets with
// more records than one sheet holds, read back by another program.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <iostream>
#include <string>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include "kavel_log_fixture.h"
#include "kavel_processing/adapters/kavel_test_adapter.h"
#include "kavel_processing/helpers/kavel_test_helper.h"

using namespace kavel_fixture;

namespace {

const char* kKillChildVariable = "QUORVEL_EXPORT_KILL_CHILD";

KavelTestModel decodedTest(int seconds) {
  KavelTestModel t;
  const Bytes bytes = kavel_fixture::log(seconds);
  KavelTestAdapter::decodeLog(bytes.data(), t);
  KavelTestHelper::handleTestSize(t);
  return t;
}

// Every name in a folder, hidden ones too.
QStringList namesIn(const QString& folder) {
  QStringList names =
      QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
  names.sort();
  return names;
}

unsigned modeOf(const QString& path) {
  struct stat st {};
  return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? (st.st_mode & 07777) : 0u;
}

bool isExport(const QByteArray& bytes, ReportFileTypeEnum type) {
  return type == ReportFileTypeEnum::csv ? bytes.startsWith("Channel;Index;")
                                         : bytes.startsWith("PK\x03\x04");
}

class ExportFiles : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(dir_.isValid()); }
  QTemporaryDir dir_;
};

}  // namespace

// What the user has beside the export's place stays as it was: a file named as the writer's
// temporary file used to be (<name>.part), the mode of a private file it replaces, and a link that
// it writes through to the link's target. No temporary file is left.
TEST_F(ExportFiles, TheWriterKeepsWhatTheUserHasBesideItsPlace) {
  const KavelTestModel test = decodedTest(30);
  struct Case {
    const char* name;
    // Prepares the folder and gives the path to export to.
    std::function<QString(const QString& folder)> prepare;
    // Checks the folder after the export to `path`.
    std::function<void(const QString& folder, const QString& path, ReportFileTypeEnum type)> check;
  };
  const Case cases[] = {
      {"the user's <name>.part beside it",
       [](const QString& folder) {
         EXPECT_TRUE(writeFile(folder + QStringLiteral("/out.part"), "the user's own"));
         return folder + QStringLiteral("/out");
       },
       [](const QString& folder, const QString& path, ReportFileTypeEnum type) {
         EXPECT_EQ(readFile(folder + QStringLiteral("/out.part")), QByteArray("the user's own"));
         EXPECT_TRUE(isExport(readFile(path), type));
         EXPECT_EQ(namesIn(folder), (QStringList{QStringLiteral("out"), QStringLiteral("out.part")}));
       }},
      {"a private file of the user's in its place",
       [](const QString& folder) {
         const QString path = folder + QStringLiteral("/out");
         EXPECT_TRUE(writeFile(path, "older"));
         EXPECT_TRUE(QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
         return path;
       },
       [](const QString& folder, const QString& path, ReportFileTypeEnum type) {
         EXPECT_EQ(modeOf(path), 0600u);
         EXPECT_TRUE(isExport(readFile(path), type));
         EXPECT_EQ(namesIn(folder), QStringList{QStringLiteral("out")});
       }},
      {"a link in its place",
       [this](const QString& folder) {
         const QString elsewhere = dir_.path() + QStringLiteral("/elsewhere");
         QDir().mkpath(elsewhere);
         EXPECT_TRUE(writeFile(elsewhere + QStringLiteral("/real"), "older"));
         EXPECT_EQ(
             ::symlink("../elsewhere/real", QFile::encodeName(folder + QStringLiteral("/out")).constData()),
             0);
         return folder + QStringLiteral("/out");
       },
       [this](const QString& folder, const QString& path, ReportFileTypeEnum type) {
         const QString elsewhere = dir_.path() + QStringLiteral("/elsewhere");
         EXPECT_TRUE(QFileInfo(path).isSymLink()) << "the link stays a link";
         EXPECT_EQ(QFileInfo(path).symLinkTarget(),
                   QFileInfo(elsewhere + QStringLiteral("/real")).absoluteFilePath());
         EXPECT_TRUE(isExport(readFile(elsewhere + QStringLiteral("/real")), type))
             << "its target is replaced";
         EXPECT_EQ(namesIn(folder), QStringList{QStringLiteral("out")});
         EXPECT_EQ(namesIn(elsewhere), QStringList{QStringLiteral("real")});
         QDir(elsewhere).removeRecursively();
       }},
  };
  for (const bool unnamed : {true, false}) {
    SCOPED_TRACE(unnamed ? "unnamed temporary file" : "named temporary file");
    // The writer's named form, as where the file system has no unnamed files.
    KavelTestAdapter::setExportFault([unnamed](const QString&, KavelTestAdapter::ExportStep step) {
      return !unnamed && step == KavelTestAdapter::ExportStep::unnamed ? EOPNOTSUPP : 0;
    });
    for (const Case& c : cases) {
      for (const ReportFileTypeEnum type : {ReportFileTypeEnum::csv, ReportFileTypeEnum::excel}) {
        SCOPED_TRACE(std::string(c.name) + " " + type.extension().toStdString());
        const QString folder = dir_.path() + QStringLiteral("/folder");
        QDir(folder).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(folder));
        const QString path = c.prepare(folder);
        ASSERT_TRUE(KavelTestAdapter::handleTypeFile(test, path, type));
        c.check(folder, path, type);
      }
    }
  }
  KavelTestAdapter::setExportFault({});
}

// The child side of the kill below: exports into the folder it is given and is killed just before
// the rename. Skipped when run on its own.
TEST_F(ExportFiles, KilledExportChild) {
  const QStringList args = QString::fromLocal8Bit(qgetenv(kKillChildVariable)).split(QLatin1Char('|'));
  if (args.size() != 2) GTEST_SKIP() << "run by AKillBeforeTheRenameLeavesTheUsersFileAndNoTemporaryFile";
  const bool unnamed = args[0] == QLatin1String("unnamed");
  KavelTestAdapter::setExportFault([unnamed](const QString&, KavelTestAdapter::ExportStep step) {
    if (step == KavelTestAdapter::ExportStep::rename) ::raise(SIGKILL);
    return !unnamed && step == KavelTestAdapter::ExportStep::unnamed ? EOPNOTSUPP : 0;
  });
  KavelTestAdapter::handleTypeFile(decodedTest(30), args[1], ReportFileTypeEnum(ReportFileTypeEnum::csv));
  ADD_FAILURE() << "the export went past its rename";
}

// An export killed just before its rename leaves the user's file at that place as it was, and no
// temporary file: the unnamed one goes with the process; a named one (where the file system has no
// unnamed files) is removed by the next export into that folder.
TEST_F(ExportFiles, AKillBeforeTheRenameLeavesTheUsersFileAndNoTemporaryFile) {
  for (const char* mode : {"unnamed", "named"}) {
    SCOPED_TRACE(mode);
    const QString folder = dir_.path() + QLatin1Char('/') + QLatin1String(mode);
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString path = folder + QStringLiteral("/out.csv");
    ASSERT_TRUE(writeFile(path, "the user's own"));
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(kKillChildVariable), QLatin1String(mode) + QLatin1Char('|') + path);
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=ExportFiles.KilledExportChild")});
    ASSERT_TRUE(child.waitForFinished(120000));
    ASSERT_EQ(child.exitStatus(), QProcess::CrashExit) << child.readAllStandardOutput().toStdString();
    EXPECT_EQ(readFile(path), QByteArray("the user's own"));
    const QStringList left = namesIn(folder);
    if (QLatin1String(mode) == QLatin1String("unnamed")) {
      EXPECT_EQ(left, QStringList{QStringLiteral("out.csv")});
    } else {
      ASSERT_EQ(left.size(), 2) << left.join(QLatin1Char(' ')).toStdString();  // the killed export's file
      EXPECT_TRUE(left[0].startsWith(QStringLiteral(".quorvel-export-"))) << left[0].toStdString();
    }
    // The next export there removes what a killed one left, and nothing of the user's.
    ASSERT_TRUE(writeFile(folder + QStringLiteral("/.quorvel-export-notours.tmp"), "the user's own"));
    const QString next = folder + QStringLiteral("/next.csv");
    ASSERT_TRUE(
        KavelTestAdapter::handleTypeFile(decodedTest(3), next, ReportFileTypeEnum(ReportFileTypeEnum::csv)));
    EXPECT_EQ(namesIn(folder), (QStringList{QStringLiteral(".quorvel-export-notours.tmp"),
                                            QStringLiteral("next.csv"), QStringLiteral("out.csv")}));
    EXPECT_EQ(readFile(path), QByteArray("the user's own"));
  }
}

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
