// An open test whose log another program changes while no copy of it can be made: its records are
// lost, and the chart, the save, the cut and the export never take them for data.

#include <gtest/gtest.h>

#include <unistd.h>

#include <thread>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "chart_test_fixture.h"
#include "charts/kavel_chart_cubit.h"
#include "i18n/locale_settings.h"
#include "i18n/translations.h"
#include "kavel_processing/adapters/kavel_test_adapter.h"
#include "kavel_processing/services/kavel_test_decoder.h"
#include "kavel_processing/services/kavel_test_file_service.h"
#include "kavel_processing/services/raw_data_isolate_service.h"
#include "kavel_processing/services/test_file_isolate_service.h"
#include "kavel_processing/services/test_file_service.h"
#include "navigation/controllers/notification_controller.h"
#include "platform/services/file_service.h"
#include "quorvel_async/virtual_scheduler.h"
#include "zorp_exception/core/zorp_exception_helper.h"

namespace {

struct LostAlerts : NotificationSink {
  std::vector<ResponseStatusModel> alerts;
  void alert(const ResponseStatusModel& r, const AppAlertModel&) override { alerts.push_back(r); }
  void snackBar(const ResponseStatusModel&, const AppAlertModel&) override {}
};

QStringList everythingBelow(const QString& folder) {
  QStringList all;
  QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden,
                  QDirIterator::Subdirectories);
  while (it.hasNext()) all << it.next();
  all.sort();
  return all;
}

}  // namespace

// Another program truncates the log of the open test while no memory file can be had for its copy
// (the seam refuses it, as an exhausted descriptor table or memory does): the chart shows no records
// and says, in the user's language, that the test changed on disk and must be opened again; a cut, a
// save and an export of it are refused with that text, and nothing is written.
TEST(ChartLostLog, ATestWhoseLogCouldNotBeCopiedIsNeverShownSavedCutOrExported) {
  quorvel::VirtualScheduler clock;
  quorvel::ScopedSchedulerInstance useClock{clock};
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  auto owned = std::make_unique<FileService>(dir.path());
  owned->initFolders();
  FileService& files = *owned;
  auto previousFiles = FileService::replaceInstance(std::move(owned));
  TestFileService library(files);
  TestFileIsolateService decoder(files);
  KavelTestFileService service(files, library, decoder);
  LostAlerts sink;
  NotificationController::setSink(&sink);
  const std::pair<AppLocale, const char*> locales[] = {
      {AppLocale::en, "This test was changed on the disk by another program. Open it again."},
      {AppLocale::br, "Este teste foi alterado no disco por outro programa. Abra-o novamente."},
      {AppLocale::es, "Otro programa modificó este ensayo en el disco. Ábralo de nuevo."}};
  int number = 20;
  for (const auto& [locale, text] : locales) {
    SCOPED_TRACE(text);
    LocaleSettings::instance().setLocale(locale);
    const QString changed = QString::fromUtf8(text);
    const QString tests = files._testsFolder() + QStringLiteral("/KAVEL_0123456789ABCDEF01234567");
    const QString folder = tests + QLatin1Char('/') + QString::number(++number);
    ASSERT_TRUE(QDir().mkpath(folder));
    {
      KavelTestModel t = chart_fixture::makeTest(600, ActiveChannelEnum::mic);
      t.path = folder;
      const auto bytes = KavelTestAdapter::encodeLog(t);
      QFile log(folder + QStringLiteral("/TEST.LOG"));
      ASSERT_TRUE(log.open(QIODevice::WriteOnly));
      log.write(reinterpret_cast<const char*>(bytes.data()), static_cast<qint64>(bytes.size()));
    }
    sink.alerts.clear();
    // Opened as the screen opens it: decoded by the worker, its log leased.
    KavelChartCubit cubit(service);
    cubit._testPath = folder;
    cubit.init();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
          clock.advanceBy(50);
          return cubit.state().status == KavelChartStatus::initial;
        },
        30000));
    ASSERT_EQ(cubit.modifiedTestData()->micData.size(), 600u);
    ASSERT_TRUE(cubit.modifiedTestData()->micData.readsLog());
    ASSERT_TRUE(sink.alerts.empty());

    KavelTestDecoder::setLeaseMemoryFileRefused(true);
    const QByteArray log = QFile::encodeName(folder + QStringLiteral("/TEST.LOG"));
    std::thread writer([&] { EXPECT_EQ(::truncate(log.constData(), 320), 0); });
    writer.join();  // goes on once the lease is given back
    KavelTestDecoder::setLeaseMemoryFileRefused(false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !sink.alerts.empty(); }, 30000)) << "the open test said nothing";
    clock.advanceBy(200);
    EXPECT_TRUE(cubit.modifiedTestData()->recordsLost());
    EXPECT_EQ(cubit.state().status, KavelChartStatus::failed) << "no chart of records that are not the log's";
    ASSERT_EQ(sink.alerts.size(), 1u);
    EXPECT_EQ(ZorpExceptionHelper::getMessage(sink.alerts[0]), changed);
    const QStringList before = everythingBelow(files._testsFolder());

    // A cut is refused: the records stay as they were, and no cut is logged.
    cubit.enableChartEdit();
    cubit.handleRangeSelectionChange({100, 160});
    cubit.handleCutDataRequest();
    clock.advanceBy(200);
    ASSERT_EQ(sink.alerts.size(), 2u);
    EXPECT_EQ(ZorpExceptionHelper::getMessage(sink.alerts[1]), changed);
    EXPECT_TRUE(cubit.modifiedTestData()->generalInfo.cuts.empty());
    EXPECT_EQ(cubit.modifiedTestData()->micData.size(), 600u);

    // A save is refused: no version, no file.
    cubit.saveChartEdit();
    ASSERT_EQ(sink.alerts.size(), 3u);
    EXPECT_TRUE(sink.alerts[2].isFailed());
    EXPECT_EQ(ZorpExceptionHelper::getMessage(sink.alerts[2]),
              t().warnings.zorpException.testNotSaved({.reason = changed}));
    EXPECT_EQ(everythingBelow(files._testsFolder()), before);

    // An export is refused: no file.
    RawDataIsolateService exporter;
    const QString out = dir.path() + QStringLiteral("/exports");
    ASSERT_TRUE(QDir().mkpath(out));
    for (const ReportFileTypeEnum type : {ReportFileTypeEnum::csv, ReportFileTypeEnum::excel}) {
      SCOPED_TRACE(type.extension().toStdString());
      const std::size_t told = sink.alerts.size();
      bool replied = false;
      exporter.setFolderPicker([&]() -> std::optional<QString> { return out; });
      exporter.process(type, cubit.modifiedTestData(), [&](const ResponseStatusModel& status) {
        replied = true;
        EXPECT_TRUE(status.isFailed());
      });
      ASSERT_TRUE(QTest::qWaitFor([&] { return replied; }, 60000));
      ASSERT_EQ(sink.alerts.size(), told + 1);
      EXPECT_EQ(ZorpExceptionHelper::getMessage(sink.alerts.back()),
                t().warnings.zorpException.errorGeneratedFileBecause({.reason = changed}));
      EXPECT_EQ(QDir(out).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList());
    }
  }
  LocaleSettings::instance().setLocale(AppLocale::en);
  NotificationController::setSink(nullptr);
  FileService::replaceInstance(std::move(previousFiles));
}
