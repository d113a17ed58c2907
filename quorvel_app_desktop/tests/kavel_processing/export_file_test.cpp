// The record exports against what the user has in the chosen folder: a file named like the
// writer's temporary one, a private file, a link, a kill before the rename.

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
