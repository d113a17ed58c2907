// The local library's list of a long test: the length it gives is the one the decode gives.

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include "date_time_helper.h"
#include "kavel_log_fixture.h"
#include "kavel_processing/adapters/kavel_test_adapter.h"
#include "kavel_processing/models/kavel_test_model.h"
#include "kavel_processing/services/test_file_service.h"
#include "platform/services/file_service.h"

using namespace kavel_fixture;

namespace {

// The header's duration is 16 bits wide and wraps after 65,535 s (18 h 12 min 15 s): a longer test is
// listed with its whole length, as the chart gives it, not with what is left after the wrap.
TEST(LibraryListing, ATestLongerThanTheHeadersFieldIsListedWithItsWholeLength) {
  struct Case {
    const char* what;
    int seconds;
    bool mic;
    bool mire;
    const char* shown;
  };
  const Case cases[] = {
      {"an hour on both channels", 3600, true, true, "01:00:00"},
      {"just past the field on one channel (its header reads 7:44)", 66000, true, false, "18:20:00"},
      {"a whole lap on both channels (its header reads 0)", 65536, true, true, "18:12:16"},
      {"on the other channel alone", 70000, false, true, "19:26:40"},
  };
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  FileService files(dir.path());
  files.initFolders();
  TestFileService library(files);
  const QString device =
      library.getDevicePathFromTypeAndId(DeviceTypeEnum::kavel, QString::fromLatin1(kDeviceId));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const QString folder = device + QStringLiteral("/1_1");  // a saved version needs no audio files
    QDir(folder).removeRecursively();
    ASSERT_TRUE(QDir().mkpath(folder));
    const Bytes log = kavel_fixture::log(c.seconds, c.mic, c.mire);
    ASSERT_TRUE(writeFile(folder + QStringLiteral("/TEST.LOG"), log.toByteArray()));

    ASSERT_TRUE(library.getAll().isSuccess());
    ASSERT_EQ(library.tests().size(), 1u);
    const TestModel& listed = library.tests().front();
    EXPECT_EQ(listed.duration, std::chrono::seconds(c.seconds));
    EXPECT_EQ(DateTimeHelper::getStringHourFromDuration(listed.duration.count()).toStdString(), c.shown);

    KavelTestModel decoded;
    KavelTestAdapter::decodeLog(log.data(), decoded);
    EXPECT_EQ(listed.duration, decoded.duration) << "the chart gives another length";
  }
}

}  // namespace
