// Saving an edited test while the process is killed at arbitrary moments: every version left on
// the disk, once the library has scanned it, has a log and extra information of the same save.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <chrono>
#include <thread>

#include "kavel_log_fixture.h"
#include "kavel_processing/services/kavel_test_decoder.h"
#include "kavel_processing/services/kavel_test_file_service.h"
#include "kavel_processing/services/test_file_isolate_service.h"
#include "kavel_processing/services/test_file_service.h"
#include "kavel_processing/services/test_version_files.h"
#include "platform/services/file_service.h"

using namespace kavel_fixture;

namespace {

const char* kProbeDir = "QUORVEL_SAVE_PROBE_DIR";
const QString kProbeDevice = QStringLiteral("KAVEL_0123456789ABCDEF01234567");

QString fatherFolder(const FileService& files) {
  return files._testsFolder() + QLatin1Char('/') + kProbeDevice + QStringLiteral("/12");
}

// The save number a version carries in its log (first mic record's LAeq) and in its cut log.
void markSave(KavelTestModel& t, int save) {
  t.micData.edit().front().lAeq = static_cast<float>(save);
  KavelChartCutLogModel cut;
  cut.id = save;
  t.generalInfo.cuts = {cut};
}

// Fresh save numbers are above the father's LAeq (80) so a plain copy of the father never agrees.
constexpr int kFirstSave = 1000;

}  // namespace

// The writer run in a child process by the probe below; skipped when run on its own.
TEST(KavelSaveProbe, ChildWriter) {
  const QByteArray root = qgetenv(kProbeDir);
  if (root.isEmpty()) GTEST_SKIP() << "run by SaveKilledAtAnyMomentLeavesWholeVersions";
  FileService files(QString::fromLocal8Bit(root));
  files.initFolders();
  TestFileService library(files);
  TestFileIsolateService decoder(files);
  KavelTestFileService service(files, library, decoder);
  const KavelTestModel father = KavelTestDecoder::decodeFolder(fatherFolder(files));
  std::fputs("ready\n", stdout);
  std::fflush(stdout);
  for (int save = kFirstSave; save < kFirstSave + 400; save += 2) {
    KavelTestModel t = father;
    markSave(t, save);
    ASSERT_TRUE(service.saveTest(t).isSuccess());  // a new child version
    std::fputs("saved\n", stdout);
    std::fflush(stdout);
    markSave(t, save + 1);
    ASSERT_TRUE(service.saveTest(t).isSuccess());  // rewritten in place
    std::fputs("saved\n", stdout);
    std::fflush(stdout);
  }
}

TEST(KavelSaveProbe, SaveKilledAtAnyMomentLeavesWholeVersions) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  FileService files(dir.path());
  files.initFolders();
  const QString father = fatherFolder(files);
  ASSERT_TRUE(QDir().mkpath(father));
  Bytes log = kavel_fixture::log(3);
  log.u32(32, 12);
  ASSERT_TRUE(writeFile(father + QStringLiteral("/TEST.LOG"), log.toByteArray()));
  const QByteArray download = R"({"serialNumber": "SN1"})";
  ASSERT_TRUE(writeFile(father + QStringLiteral("/data.json"), download));

  TestFileService library(files);
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QString::fromLatin1(kProbeDir), dir.path());
  constexpr int kKills = 24;
  int checkedVersions = 0;
  for (int kill = 0; kill < kKills; ++kill) {
    QProcess child;
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=KavelSaveProbe.ChildWriter")});
    ASSERT_TRUE(child.waitForStarted());
    // The kill comes after a few whole saves, however slow the machine, then at a point spread over
    // the next save's milliseconds (a save syncs its files).
    const int wholeSaves = 1 + kill % 3;
    QByteArray said;
    while (said.count("saved\n") < wholeSaves) {
      ASSERT_TRUE(child.waitForReadyRead(60000)) << "the writer stopped saving";
      said += child.readAllStandardOutput();
    }
    std::this_thread::sleep_for(std::chrono::microseconds(250 + 1733 * (kill % 8)));
    child.kill();
    child.waitForFinished();

    // The scan repairs what the kill interrupted; then every version must be whole.
    library.getAll(files._testsFolder());
    const QStringList versions =
        QDir(father + QStringLiteral("/..")).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString& name : versions) {
      ASSERT_FALSE(TestVersionFiles::isStagingFolder(name)) << name.toStdString() << " left after the scan";
      const QString folder = QFileInfo(father).path() + QLatin1Char('/') + name;
      if (name == QStringLiteral("12")) {
        EXPECT_EQ(readFile(folder + QStringLiteral("/TEST.LOG")), log.toByteArray());
        EXPECT_EQ(readFile(folder + QStringLiteral("/data.json")), download);
        continue;
      }
      const KavelTestModel saved = KavelTestDecoder::decodeFolder(folder);
      ASSERT_FALSE(saved.micData.empty()) << name.toStdString();
      ASSERT_EQ(saved.generalInfo.cuts.size(), 1u) << name.toStdString() << ": extra information of no save";
      EXPECT_EQ(static_cast<double>(saved.micData.front().lAeq),
                static_cast<double>(saved.generalInfo.cuts[0].id))
          << name.toStdString() << ": log and extra information of different saves";
      ++checkedVersions;
    }
  }
  EXPECT_GT(checkedVersions, 0);
}
