// A test whose log another program keeps changing while it is opened: the chart shows no records and
// says why.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "chart_test_fixture.h"
#include "charts/kavel_chart_cubit.h"
#include "i18n/locale_settings.h"
#include "kavel_processing/adapters/kavel_test_adapter.h"
#include "kavel_processing/services/kavel_test_decoder.h"
#include "kavel_processing/services/kavel_test_file_service.h"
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

}  // namespace

// Another program writes the log at each of the decoder's two reads of it: the chart shows no records
// and says, in the user's language, that the test changed on disk and must be opened again.
TEST(ChartLostLog, ALogChangedWhileItIsOpenedIsRefusedWithItsReason) {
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
    const QString tests = files._testsFolder() + QStringLiteral("/KAVEL_0123456789ABCDEF01234567");
    const QString folder = tests + QLatin1Char('/') + QString::number(++number);
    ASSERT_TRUE(QDir().mkpath(folder));
    KavelTestModel t = chart_fixture::makeTest(600, ActiveChannelEnum::mic);
    t.path = folder;
    const auto bytes = KavelTestAdapter::encodeLog(t);
    const QString log = folder + QStringLiteral("/TEST.LOG");
    const auto write = [&](std::size_t length) {
      QFile f(log);
      ASSERT_TRUE(f.open(QIODevice::WriteOnly));
      f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<qint64>(length));
    };
    write(bytes.size());
    // A record more or less at each read, as a writer that appends and starts over would leave it.
    int reads = 0;
    KavelTestDecoder::setLogReadObserver(
        [&] { write(bytes.size() - 224 * static_cast<std::size_t>(++reads)); });
    sink.alerts.clear();
    KavelChartCubit cubit(service);
    cubit._testPath = folder;
    cubit.init();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
          clock.advanceBy(50);
          return cubit.state().status == KavelChartStatus::failed;
        },
        30000));
    KavelTestDecoder::setLogReadObserver({});
    EXPECT_EQ(reads, 2);
    EXPECT_TRUE(cubit.modifiedTestData()->micData.empty()) << "no chart of records that are not the log's";
    ASSERT_EQ(sink.alerts.size(), 1u);
    EXPECT_TRUE(sink.alerts[0].isFailed());
    EXPECT_EQ(ZorpExceptionHelper::getMessage(sink.alerts[0]), QString::fromUtf8(text));
  }
  LocaleSettings::instance().setLocale(AppLocale::en);
  NotificationController::setSink(nullptr);
  FileService::replaceInstance(std::move(previousFiles));
}
