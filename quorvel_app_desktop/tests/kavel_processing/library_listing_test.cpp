// The local library's list of a long test: the length it gives is the one the decode gives.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <memory>
#include <semaphore>

#include <qcoro/qcorotask.h>

#include "date_time_helper.h"
#include "kavel_log_fixture.h"
#include "kavel_processing/adapters/kavel_test_adapter.h"
#include "kavel_processing/models/kavel_test_model.h"
#include "kavel_processing/services/kavel_test_decoder.h"
#include "kavel_processing/services/kavel_test_file_service.h"
#include "kavel_processing/services/test_file_isolate_service.h"
#include "kavel_processing/services/test_file_service.h"
#include "platform/services/file_service.h"

using namespace kavel_fixture;

namespace {

// A library over an empty folder tree, and the folder of the one device its tests are listed for.
class LibraryListing : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    files_ = std::make_unique<FileService>(dir_.path());
    files_->initFolders();
    library_ = std::make_unique<TestFileService>(*files_);
    device_ = library_->getDevicePathFromTypeAndId(DeviceTypeEnum::kavel, QString::fromLatin1(kDeviceId));
  }
  QTemporaryDir dir_;
  std::unique_ptr<FileService> files_;
  std::unique_ptr<TestFileService> library_;
  QString device_;
};

// The header's duration is 16 bits wide and wraps after 65,535 s (18 h 12 min 15 s): a longer test is
// listed with its whole length, as the chart gives it, not with what is left after the wrap.
TEST_F(LibraryListing, ATestLongerThanTheHeadersFieldIsListedWithItsWholeLength) {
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
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const QString folder = device_ + QStringLiteral("/1_1");  // a saved version needs no audio files
    QDir(folder).removeRecursively();
    ASSERT_TRUE(QDir().mkpath(folder));
    const Bytes log = kavel_fixture::log(c.seconds, c.mic, c.mire);
    ASSERT_TRUE(writeFile(folder + QStringLiteral("/TEST.LOG"), log.toByteArray()));

    ASSERT_TRUE(library_->getAll().isSuccess());
    ASSERT_EQ(library_->tests().size(), 1u);
    const TestModel& listed = library_->tests().front();
    EXPECT_EQ(listed.duration, std::chrono::seconds(c.seconds));
    EXPECT_EQ(DateTimeHelper::getStringHourFromDuration(listed.duration.count()).toStdString(), c.shown);

    KavelTestModel decoded;
    KavelTestAdapter::decodeLog(log.data(), decoded);
    EXPECT_EQ(listed.duration, decoded.duration) << "the chart gives another length";
  }
}

// "WEEK (1)": a cut of a 7-day test saved by the program's own save, which writes the mic's records,
// then the mire's. The library lists it with the length its decode gives, not the header's wrapped one.
TEST_F(LibraryListing, ASavedCutOfAWeekIsListedWithItsDecodedLength) {
  TestFileIsolateService decoder(*files_);
  KavelTestFileService service(*files_, *library_, decoder);
  const QString father = device_ + QStringLiteral("/42");
  ASSERT_TRUE(QDir().mkpath(father));
  for (const char* name : {"AUDIO.DIR", "MIC0.BIN", "MIC1.BIN"})
    ASSERT_TRUE(writeFile(father + QLatin1Char('/') + QString::fromLatin1(name), ""));
  {
    // Written a slice at a time: the whole log is 271 MB.
    constexpr int kSeconds = 7 * 24 * 3600;
    QFile log(father + QStringLiteral("/TEST.LOG"));
    ASSERT_TRUE(log.open(QIODevice::WriteOnly));
    ASSERT_TRUE(log.write(header(static_cast<std::uint16_t>(kSeconds)).toByteArray()) == 320);
    Bytes slice;
    for (int s = 0; s < kSeconds; ++s) {
      for (std::uint8_t ch = 0; ch < 2; ++ch) {
        Record r;
        r.channel = ch;
        r.index = static_cast<std::uint16_t>(s);
        r.timestamp = 1700000000000 + s * 1000LL;
        slice.append(record(r));
      }
      if (slice.size() >= (1u << 22) || s + 1 == kSeconds) {
        ASSERT_EQ(log.write(slice.toByteArray()), qint64(slice.size()));
        slice = Bytes();
      }
    }
  }
  KavelTestModel week = KavelTestDecoder::decodeFolder(father);
  ASSERT_EQ(week.duration, std::chrono::hours(168));
  // 6 min 45 s cut out near the end, on both channels.
  const std::size_t from = week.micData.size() - 4000;
  week.mireData.cutOut(from, from + 405);
  week.micData.cutOut(from, from + 405);
  // As the chart's cut sets it.
  week.duration = week.micData.duration(week.micData.size() - 1) - week.micData.duration(0);
  KavelChartCutLogModel cut;
  cut.id = 1;
  cut.channel = ActiveChannelEnum::micAndMire;
  week.generalInfo.cuts.push_back(cut);
  ASSERT_TRUE(service.saveTest(week).isSuccess());
  ASSERT_EQ(week.path, father + QStringLiteral("_1"));
  const KavelTestModel saved = KavelTestDecoder::decodeFolder(week.path);
  EXPECT_EQ(DateTimeHelper::getStringHourFromDuration(saved.duration.count()).toStdString(), "167:53:14");

  ASSERT_TRUE(library_->getAll().isSuccess());
  ASSERT_EQ(library_->tests().size(), 1u);
  ASSERT_EQ(library_->tests().front().children.size(), 1u);
  const TestModel& listed = library_->tests().front().children.front();
  EXPECT_EQ(listed.name, QStringLiteral("TEST (1)"));
  EXPECT_EQ(listed.duration, saved.duration);
  EXPECT_EQ(library_->tests().front().duration, std::chrono::hours(168));
}

// A scan reads again only the folders that changed since the one before: a log rewritten in place, a
// "data.json" replaced, a new folder. What it lists is what a scan reading every log lists.
TEST_F(LibraryListing, AScanReadsOnlyTheFoldersThatChanged) {
  library_->setSettledMs(0);  // the files below are given times of their own
  const QDateTime old = QDateTime::fromSecsSinceEpoch(1700000000);
  // Sets every time of the folder's files and of the folder itself.
  const auto age = [&](const QString& folder, int seconds) {
    for (const QString& name : QDir(folder).entryList(QDir::Files)) {
      QFile f(folder + QLatin1Char('/') + name);
      ASSERT_TRUE(f.open(QIODevice::ReadWrite));
      ASSERT_TRUE(f.setFileTime(old.addSecs(seconds), QFileDevice::FileModificationTime));
    }
  };
  const auto write = [&](const QString& name, const std::string& testName, std::uint32_t number) {
    const QString folder = device_ + QLatin1Char('/') + name;
    EXPECT_TRUE(QDir().mkpath(folder));
    Bytes log = kavel_fixture::log(2);
    log.u32(32, number).text(36, testName);
    EXPECT_TRUE(writeFile(folder + QStringLiteral("/TEST.LOG"), log.toByteArray()));
    EXPECT_TRUE(writeFile(folder + QStringLiteral("/data.json"), R"({"updatedAt":1})"));
    age(folder, 0);
    return folder;
  };
  const auto names = [&] {
    QStringList out;
    for (const auto& t : library_->tests()) out << t.name + QLatin1Char('@') + QString::number(t.updatedAt);
    out.sort();
    return out.join(QLatin1Char(' ')).toStdString();
  };
  const QString a = write(QStringLiteral("1_1"), "ALPHA", 1);
  write(QStringLiteral("2_1"), "BETA", 2);
  write(QStringLiteral("3_1"), "GAMMA", 3);

  ASSERT_TRUE(library_->getAll().isSuccess());
  EXPECT_EQ(library_->logsReadByLastScan(), 3);
  EXPECT_EQ(names(), "ALPHA@1 BETA@1 GAMMA@1");
  ASSERT_TRUE(library_->getAll().isSuccess());
  EXPECT_EQ(library_->logsReadByLastScan(), 0) << "nothing changed";
  EXPECT_EQ(names(), "ALPHA@1 BETA@1 GAMMA@1");

  // The log rewritten in place, the same size: its name changes.
  {
    QFile log(a + QStringLiteral("/TEST.LOG"));
    ASSERT_TRUE(log.open(QIODevice::ReadWrite));
    ASSERT_TRUE(log.seek(36));
    ASSERT_EQ(log.write("OMEGA"), 5);
    log.close();
    age(a, 10);
  }
  ASSERT_TRUE(library_->getAll().isSuccess());
  EXPECT_EQ(library_->logsReadByLastScan(), 1);
  EXPECT_EQ(names(), "BETA@1 GAMMA@1 OMEGA@1");

  // "data.json" replaced as the save replaces it; a new test; a test deleted.
  const QString b = device_ + QStringLiteral("/2_1");
  ASSERT_TRUE(writeFile(b + QStringLiteral("/data.json.new"), R"({"updatedAt":7})"));
  ASSERT_TRUE(QFile::remove(b + QStringLiteral("/data.json")));
  ASSERT_TRUE(QFile::rename(b + QStringLiteral("/data.json.new"), b + QStringLiteral("/data.json")));
  age(b, 20);
  write(QStringLiteral("4_1"), "DELTA", 4);
  ASSERT_TRUE(QDir(device_ + QStringLiteral("/3_1")).removeRecursively());
  ASSERT_TRUE(library_->getAll().isSuccess());
  EXPECT_EQ(library_->logsReadByLastScan(), 2);
  EXPECT_EQ(names(), "BETA@7 DELTA@1 OMEGA@1");

  // A folder changed a moment ago is read again by the next scan as well: a change within the file
  // system's time step would not show in its times.
  library_->setSettledMs(TestFileService::kSettledMs);
  write(QStringLiteral("5_1"), "EPSILON", 5);
  ASSERT_TRUE(library_->getAll().isSuccess());
  EXPECT_EQ(library_->logsReadByLastScan(), 1);
  ASSERT_TRUE(library_->getAll().isSuccess());
  EXPECT_EQ(library_->logsReadByLastScan(), 1) << "a folder changed a moment ago was trusted";
  EXPECT_EQ(names(), "BETA@7 DELTA@1 EPSILON@1 OMEGA@1");
}

// The loads read on the library's worker: held there, nothing is published and the caller goes on; let
// go, the list is published once it is back on the caller's thread.
class LibraryLoad : public LibraryListing {
 protected:
  // A saved version of a test (no audio files needed) named `name`.
  void write(const QString& folderName, const std::string& name, std::uint32_t number) {
    const QString folder = device_ + QLatin1Char('/') + folderName;
    ASSERT_TRUE(QDir().mkpath(folder));
    Bytes log = kavel_fixture::log(2);
    log.u32(32, number).text(36, name);
    ASSERT_TRUE(writeFile(folder + QStringLiteral("/TEST.LOG"), log.toByteArray()));
  }
  void SetUp() override {
    LibraryListing::SetUp();
    library_->setScanHold([this] {
      inHold_.release();
      open_.acquire();
    });
    subscription_ = library_->stream().listen([this](const std::vector<TestModel>& tests) {
      QStringList names;
      for (const auto& t : tests) names << t.name;
      published_ << names.join(QLatin1Char(','));
    });
  }
  std::binary_semaphore inHold_{0};
  std::binary_semaphore open_{0};
  QStringList published_;  // each publication, its names joined
  quorvel::Subscription subscription_;
};

TEST_F(LibraryLoad, TheListIsPublishedWhenTheWorkerIsBack) {
  write(QStringLiteral("1_1"), "ALPHA", 1);
  QCoro::Task<ResponseStatusModel> load = library_->loadAll();
  inHold_.acquire();
  QCoreApplication::processEvents();
  EXPECT_FALSE(load.isReady());
  EXPECT_TRUE(published_.isEmpty());
  EXPECT_TRUE(library_->tests().empty());
  open_.release();
  EXPECT_TRUE(QCoro::waitFor(load).isSuccess());
  EXPECT_EQ(published_, QStringList{QStringLiteral("ALPHA")});
  ASSERT_EQ(library_->tests().size(), 1u);
}

// A scan done with what the disk held before a later scan is not published over that one's list.
TEST_F(LibraryLoad, AnEarlierScanNeverReplacesALaterOnesList) {
  write(QStringLiteral("1_1"), "ALPHA", 1);
  library_->setScanHold({});
  QCoro::Task<ResponseStatusModel> first = library_->loadAll();
  library_->setScanHold([this] {
    inHold_.release();
    open_.acquire();
  });
  QCoro::Task<ResponseStatusModel> second = library_->loadAll();
  inHold_.acquire();  // the first scan is done (the worker runs one at a time), its list not taken yet
  ASSERT_TRUE(QDir(device_ + QStringLiteral("/1_1")).removeRecursively());
  write(QStringLiteral("2_1"), "BETA", 2);
  ASSERT_TRUE(library_->getAll().isSuccess());
  open_.release();
  QCoro::waitFor(first);
  QCoro::waitFor(second);
  EXPECT_EQ(published_, QStringList{QStringLiteral("BETA")});
  ASSERT_EQ(library_->tests().size(), 1u);
  EXPECT_EQ(library_->tests().front().name, QStringLiteral("BETA"));
}

// The worker leaves what a stopped save left alone; the list is made after it is put right.
TEST_F(LibraryLoad, WhatAStoppedSaveLeftIsPutRightFirst) {
  library_->setScanHold({});
  write(QStringLiteral("1_1"), "ALPHA", 1);
  // A rewrite stopped between its two renames: the new log waits beside the old one.
  Bytes rewritten = kavel_fixture::log(2);
  rewritten.u32(32, 1).text(36, "OMEGA");
  const QString pending = device_ + QStringLiteral("/1_1/TEST.LOG.new");
  ASSERT_TRUE(writeFile(pending, rewritten.toByteArray()));
  // A copy stopped before it was put in place.
  const QString staging = device_ + QStringLiteral("/1_2.saving");
  write(QStringLiteral("1_2.saving"), "COPY", 1);

  EXPECT_TRUE(QCoro::waitFor(library_->loadAll()).isSuccess());
  EXPECT_EQ(published_, QStringList{QStringLiteral("OMEGA")});
  EXPECT_FALSE(QFileInfo::exists(pending));
  EXPECT_FALSE(QFileInfo::exists(staging));
}

TEST_F(LibraryLoad, AScanBackAfterTheLibraryWentPublishesNothing) {
  write(QStringLiteral("1_1"), "ALPHA", 1);
  QCoro::Task<ResponseStatusModel> load = library_->loadAll();
  inHold_.acquire();
  open_.release();
  library_.reset();
  EXPECT_TRUE(QCoro::waitFor(load).isFailed());
  EXPECT_TRUE(published_.isEmpty());
}

}  // namespace
