// Test folders on disk: audio extraction, the whole decode, the library, saving child versions,
// the decoder worker and the exports.

#include <gtest/gtest.h>

#include <sys/mount.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iostream>
#include <limits>
#include <optional>
#include <thread>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <xlsxwriter.h>
#include <QCoreApplication>
#include <QDateTime>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QXmlStreamReader>

#include "date_time_helper.h"
#include "i18n/locale_settings.h"
#include "kavel_log_fixture.h"
#include "kavel_processing/adapters/kavel_test_adapter.h"
#include "kavel_processing/helpers/kavel_test_helper.h"
#include "kavel_processing/services/kavel_test_decoder.h"
#include "kavel_processing/services/kavel_test_file_service.h"
#include "kavel_processing/services/raw_data_isolate_service.h"
#include "kavel_processing/services/test_file_isolate_service.h"
#include "kavel_processing/services/test_file_service.h"
#include "kavel_processing/services/test_version_files.h"
#include "navigation/controllers/notification_controller.h"
#include "platform/files/file_writer.h"
#include "platform/services/file_service.h"
#include "small_file_system.h"
#include "test_support/test_env.h"
#include "zip_reader.h"
#include "zorp_exception/core/zorp_exception_helper.h"
#include "zorp_exception/zorp_exception.h"

using namespace kavel_fixture;

namespace {

// Works on real test folders below a temporary directory: it builds logs, audio indexes and
// samples byte by byte, runs the decoder, library, saving service and exporters over them, and
// reads the results back. In folder names, 12 is a downloaded test, 12_1 a version cut from it,
// and 2-2 a second test of number 2. Decoder and exporter workers answer through the event loop,
// so those tests wait with qWaitFor. Observers, fault hooks, the notification sink and the locale
// are shared by the process, so a test that sets one puts it back.
const QString kDevice = QStringLiteral("KAVEL_0123456789ABCDEF01234567");

// Gives each test an application folder of its own. The paths it hands out lie under the one
// device folder kDevice, where the library and the decoder look for tests.
class KavelFolders : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    // The service is rooted in the temporary directory and its folders are made at once, because
    // the helpers below build their paths from _testsFolder().
    files_ = std::make_unique<FileService>(dir_.path());
    files_->initFolders();
  }
  // Makes the folder with its missing parents and returns its path; for a folder that is already
  // there it just returns the path, so tests also use it to reach an existing one.
  QString testFolder(const QString& name) {
    const QString path = files_->_testsFolder() + QLatin1Char('/') + kDevice + QLatin1Char('/') + name;
    QDir().mkpath(path);
    return path;
  }
  QString writeTest(const QString& name, const Bytes& log) {
    const QString folder = testFolder(name);
    // EXPECT is used since GoogleTest's ASSERT macros cannot return from a function that has a
    // result.
    EXPECT_TRUE(writeFile(folder + QStringLiteral("/TEST.LOG"), log.toByteArray()));
    return folder;
  }

  // Declared before files_, so the FileService is destroyed while its directory still exists.
  QTemporaryDir dir_;
  std::unique_ptr<FileService> files_;
};

// Lays the values out as 32-bit floats back to back, value i at byte 4 * i. The offsets in the
// audio index count bytes of this layout, so byte 400 is sample 100.
Bytes samples(const std::vector<float>& values) {
  Bytes b;
  for (std::size_t i = 0; i < values.size(); ++i) b.f32(i * 4, values[i]);
  return b;
}

// Builds one 28-byte entry of the audio index: marker, position, number, start and end time in
// milliseconds, then the start and end offset in bytes. Position 0 is read back as startOnly and
// position 2 as endOnly.
Bytes audioEntry(std::uint8_t position, std::uint16_t number, std::int64_t started, std::int64_t ended,
                 std::uint32_t offStart, std::uint32_t offEnd) {
  Bytes e(28);
  e.u8(0, 0xFF)
      .u8(1, position)
      .u16(2, number)
      .i64(4, started)
      .i64(12, ended)
      .u32(20, offStart)
      .u32(24, offEnd);
  return e;
}

}  // namespace

TEST_F(KavelFolders, AudioIndexAndWavFiles) {
  Bytes log = kavel_fixture::log(10, true, false);
  log.u8(97, 1).u8(98, 2).u8(99, 2);  // recording on, A slow
  const QString folder = writeTest(QStringLiteral("5"), log);
  const std::int64_t created = 1700000000000;
  // The index opens with 32 bytes ahead of its first entry; the entries follow without gaps.
  Bytes index(32);
  index.append(audioEntry(0, 0, created + 1500, created + 4000, 400, 800));      // 100 samples
  index.append(audioEntry(0, 1, created + 2000, created + 3000, 800, 400));      // reversed: skipped
  index.append(audioEntry(0, 2, created + 2000, created + 3000, 400, 1000000));  // beyond MIC0: skipped
  // MIC0 below holds 256 samples, 1024 bytes. The range 1000 to 1200 therefore takes 24 bytes (6
  // samples) from its end and 176 bytes (44 samples) from the start of MIC1.
  index.append(audioEntry(2, 3, created + 5000, created + 6000, 1000, 1200));    // end only, reaches MIC1
  index.append(Bytes(10));                                                       // partial entry
  ASSERT_TRUE(writeFile(folder + QStringLiteral("/AUDIO.DIR"), index.toByteArray()));
  std::vector<float> mic0(256);
  // The samples run from -100 to 155, so each one shows its own position: sample 100 is 0 and
  // sample 199 is 99.
  for (std::size_t i = 0; i < mic0.size(); ++i) mic0[i] = static_cast<float>(i) - 100.0f;
  mic0[0] = 5000.0f;  // the first four samples are left out of the normaliser
  ASSERT_TRUE(writeFile(folder + QStringLiteral("/MIC0.BIN"), samples(mic0).toByteArray()));
  ASSERT_TRUE(
      writeFile(folder + QStringLiteral("/MIC1.BIN"), samples(std::vector<float>(64, 0.5f)).toByteArray()));

  const KavelTestModel t = KavelTestDecoder::decodeFolder(folder);
  const auto& recs = t.generalInfo.records;
  // An entry with an unusable range still makes a record, so ids and positions stay in step with
  // the index; it has a path but no file is written there, as checked further down. The last 10
  // bytes are less than an entry and make no record.
  ASSERT_EQ(recs.size(), 4u);
  EXPECT_EQ(recs[0].id, 1);
  // The recording starts 1.5 s after the test was created and lasts 2.5 s; the model shows these
  // as 1 s and 3 s.
  EXPECT_EQ(recs[0].time, std::chrono::seconds(1));
  EXPECT_EQ(recs[0].duration, std::chrono::seconds(3));
  EXPECT_EQ(recs[0].filePosition, AudioFilePositionEnum::startOnly);
  EXPECT_EQ(recs[3].filePosition, AudioFilePositionEnum::endOnly);
  EXPECT_DOUBLE_EQ(recs[0].peak, 73.0);  // A slow over mic records 1..3
  // The name is built from the record's id and its local start time, so the expectation goes
  // through the same local conversion and holds in any time zone.
  const QString expectedName =
      QStringLiteral("record-1-") +
      QDateTime::fromMSecsSinceEpoch(created + 1500).toString(QStringLiteral("HH-mm dd-MM-yyyy")) +
      QStringLiteral(".wav");
  EXPECT_EQ(recs[0].path.value_or(QString()), folder + QLatin1Char('/') + expectedName);

  const QByteArray wav = readFile(*recs[0].path);
  // A 44-byte header and 100 samples of 4 bytes.
  ASSERT_EQ(wav.size(), 44 + 400);
  EXPECT_EQ(wav.left(4), QByteArray("RIFF"));
  // The RIFF size leaves out the first 8 bytes of the file: 444 - 8 = 436.
  EXPECT_EQ(zip_reader::le32(wav, 4), 436u);
  EXPECT_EQ(wav.mid(8, 8), QByteArray("WAVEfmt "));
  EXPECT_EQ(zip_reader::le32(wav, 16), 16u);
  // Format code 3 is IEEE float in the WAV format, which goes with the 32 bits a sample checked
  // below.
  EXPECT_EQ(zip_reader::le16(wav, 20), 3u);
  EXPECT_EQ(zip_reader::le16(wav, 22), 1u);
  EXPECT_EQ(zip_reader::le32(wav, 24), 44100u);
  // Bytes a second: 44100 samples of 4 bytes on one channel are 176400.
  EXPECT_EQ(zip_reader::le32(wav, 28), 176400u);
  EXPECT_EQ(zip_reader::le16(wav, 32), 4u);
  EXPECT_EQ(zip_reader::le16(wav, 34), 32u);
  EXPECT_EQ(wav.mid(36, 4), QByteArray("data"));
  EXPECT_EQ(zip_reader::le32(wav, 40), 400u);
  // Had the 5000 in the first sample counted, the divisor would be 5000 and the recording would
  // come out about 32 times too quiet.
  const float normaliser = 155.0f;  // largest |s| from the fifth sample on
  for (int k = 0; k < 100; ++k) {
    float s;
    // Copied out with memcpy because an offset into a byte array need not be aligned for a float.
    std::memcpy(&s, wav.constData() + 44 + 4 * k, 4);
    ASSERT_FLOAT_EQ(s, mic0[100 + k] / normaliser) << k;
  }
  EXPECT_FALSE(QFileInfo::exists(*recs[1].path));
  EXPECT_FALSE(QFileInfo::exists(*recs[2].path));
  const QByteArray endOnly = readFile(*recs[3].path);
  ASSERT_EQ(endOnly.size(), 44 + 200);  // samples 250..299 of MIC0 + MIC1
  float last;
  std::memcpy(&last, endOnly.constData() + endOnly.size() - 4, 4);
  // The part that comes from MIC1 is divided by the same normaliser as the part from MIC0, so the
  // level does not jump where the two files meet.
  EXPECT_FLOAT_EQ(last, 0.5f / normaliser);

  // A second decode never rewrites an existing WAV.
  ASSERT_TRUE(writeFile(*recs[0].path, QByteArray("kept")));
  KavelTestDecoder::decodeFolder(folder);
  EXPECT_EQ(readFile(*recs[0].path), QByteArray("kept"));
}

TEST_F(KavelFolders, AudioFailuresAndSilentSamples) {
  Bytes log = kavel_fixture::log(3, true, false);
  log.u8(97, 1);
  const QString folder = writeTest(QStringLiteral("6"), log);
  // The files are added one at a time from here on, so each decode fails at the next thing that is
  // wanting: the index, then the samples, then enough of them.
  EXPECT_THROW(KavelTestDecoder::decodeFolder(folder), std::exception);  // index missing

  Bytes index(32);
  index.append(audioEntry(0, 0, 1700000000000, 1700000001000, 16, 32));
  ASSERT_TRUE(writeFile(folder + QStringLiteral("/AUDIO.DIR"), index.toByteArray()));
  EXPECT_THROW(KavelTestDecoder::decodeFolder(folder), std::exception);  // MIC0 missing
  // The normaliser leaves out the first four samples, so a file of just four has nothing to take
  // it from and the decode throws.
  ASSERT_TRUE(writeFile(folder + QStringLiteral("/MIC0.BIN"), samples({1, 2, 3, 4}).toByteArray()));
  EXPECT_THROW(KavelTestDecoder::decodeFolder(folder), std::exception);  // four samples only

  std::vector<float> silent(16, 0.0f);
  silent[4] = 0.0f;
  silent[5] = -0.0f;
  // The one loud sample lies among the first four. The normaliser is therefore 0, and dividing by
  // it would turn the silence into NaN.
  silent[1] = 3.0f;
  ASSERT_TRUE(writeFile(folder + QStringLiteral("/MIC0.BIN"), samples(silent).toByteArray()));
  const KavelTestModel t = KavelTestDecoder::decodeFolder(folder);
  const QByteArray wav = readFile(*t.generalInfo.records.at(0).path);
  ASSERT_EQ(wav.size(), 44 + 16);
  for (int k = 0; k < 4; ++k) {
    float s;
    std::memcpy(&s, wav.constData() + 44 + 4 * k, 4);
    EXPECT_TRUE(std::isfinite(s));
    EXPECT_EQ(s, silent[4 + k]);  // a zero normaliser leaves samples unscaled
  }

  // This folder holds no index and no samples at all, which would throw as above if recording were
  // on.
  Bytes off = kavel_fixture::log(3, true, false);  // recording off: no audio file is read
  EXPECT_NO_THROW(KavelTestDecoder::decodeFolder(writeTest(QStringLiteral("8"), off)));
}

// A log whose levels cross the thresholds in a pattern that `seed` shifts, so that two logs of the
// same length differ in every record's levels and results.
Bytes crossingLog(int seconds, int seed) {
  Bytes b = kavel_fixture::log(seconds);
  // The records start at byte 320 and are 224 bytes long, and k counts them across the whole log.
  for (std::size_t at = 320, k = 0; at + 224 <= b.size(); at += 224, ++k) {
    // Levels lie between 60 and 139. With seed 1 the first three records get 71, 108 and 65, so
    // neighbours differ widely and thresholds between them are crossed again and again. Another
    // seed moves the whole pattern, and 20 or 900 seconds of it serve as the foreign logs below.
    const float level = 60.0f + static_cast<float>((k * 37 + static_cast<std::size_t>(seed) * 11) % 80);
    // Bytes 11 to 43 in steps of 4 are nine floats, and each of them gets the record's level.
    for (std::size_t field = 11; field <= 43; field += 4) b.f32(at + field, level);
  }
  return b;
}

// The records and results of an open test are its own: another program shortening its log, or
// copying a shorter or a longer log over it in place (same file, as cp does), changes neither, and
// reading them (records, levels, a change, an export) never ends the program; also for a log that a
// writer holds open while it is decoded.
TEST_F(KavelFolders, AnOpenTestKeepsItsRecordsWhateverIsDoneToItsLog) {
  const QString shorter = dir_.path() + QStringLiteral("/shorter.log");
  const QString longer = dir_.path() + QStringLiteral("/longer.log");
  ASSERT_TRUE(writeFile(shorter, crossingLog(20, 5).toByteArray()));
  ASSERT_TRUE(writeFile(longer, crossingLog(900, 7).toByteArray()));
  // Runs a real program and waits for it. It matters that cp writes into the existing file: a
  // rename would leave the old file's contents untouched for anyone who still had it open.
  const auto run = [](const QString& program, const QStringList& arguments) {
    return QProcess::execute(program, arguments) == 0;
  };
  struct Change {
    const char* name;
    std::function<bool(const QString& log)> apply;
  };
  const std::vector<Change> changes{
      {"truncated to its header", [](const QString& log) { return QFile::resize(log, 320); }},
      {"emptied", [](const QString& log) { return QFile::resize(log, 0); }},
      {"truncated inside a record",
       [](const QString& log) { return QFile::resize(log, 320 + 224 * 3 + 100); }},
      {"shorter log copied over it by cp",
       [&](const QString& log) {
         return run(QStringLiteral("cp"), {shorter, log});
       }},
      {"longer log copied over it by cp",
       [&](const QString& log) {
         return run(QStringLiteral("cp"), {longer, log});
       }},
      {"shorter log written over it",
       [](const QString& log) { return writeFile(log, crossingLog(20, 5).toByteArray()); }},
  };
  // Crosses the two ways of holding the log with the six changes, twelve runs in all. The pairs
  // are copies, so the loop does not depend on the vector built inside the lambda's body.
  for (const auto& [heldOpenForWriting, change] : [&] {
         std::vector<std::pair<bool, Change>> cases;
         for (const bool held : {false, true})
           for (const auto& c : changes) cases.emplace_back(held, c);
         return cases;
       }()) {
    SCOPED_TRACE(heldOpenForWriting ? "held open for writing while decoded" : "nobody writing");
    SCOPED_TRACE(change.name);
    const QString folder = writeTest(QStringLiteral("31"), crossingLog(300, 1));
    // The object exists in both variants but is opened just in the held one; it writes nothing,
    // and is closed before the log is changed.
    QFile writer(folder + QStringLiteral("/TEST.LOG"));
    if (heldOpenForWriting) {
      ASSERT_TRUE(writer.open(QIODevice::ReadWrite));
    }
    const KavelTestModel open = KavelTestDecoder::decodeFolder(folder);
    writer.close();
    ASSERT_EQ(open.micData.size(), 300u);
    ASSERT_FALSE(open.generalInfo.peaks.empty());  // results that the records must keep agreeing with
    // Snapshots from before the change, copied out of the test; comparing the open test with
    // itself later would show nothing.
    const auto mic = open.micData.toVector();
    const auto mire = open.mireData.toVector();
    const auto micLevels = open.micData.levels(WeightCombinationEnum::cSlow);

    ASSERT_TRUE(change.apply(folder + QStringLiteral("/TEST.LOG")));

    EXPECT_EQ(open.micData.toVector(), mic);
    EXPECT_EQ(open.mireData.toVector(), mire);
    EXPECT_EQ(open.micData.levels(WeightCombinationEnum::cSlow), micLevels);
    EXPECT_EQ(open.mireData.back(), mire.back());
    // Working on a copy keeps the results first computed in `open`, so the two sets can be
    // compared.
    KavelTestModel again = open;  // the results computed anew from the records are those shown
    KavelTestHelper::processThresholdPeaks(again);
    KavelTestHelper::processOverloads(again);
    KavelTestHelper::handleDosimeterMetrics(again);
    KavelTestHelper::handleChannelMetrics(again);
    EXPECT_EQ(again.generalInfo.peaks, open.generalInfo.peaks);
    EXPECT_EQ(again.generalInfo.overloads, open.generalInfo.overloads);
    EXPECT_EQ(again.generalInfo.micMetric, open.generalInfo.micMetric);
    EXPECT_EQ(again.generalInfo.dosimeterMireOne, open.generalInfo.dosimeterMireOne);
    // The edit goes to the copy: its next record still has the old values, and the original's
    // records are compared with the snapshot once more at the end.
    again.micData.edit().front().aFast = 1.0;  // a cut's change reads every record once
    EXPECT_EQ(again.micData[1], mic[1]);
    const QString csv = dir_.path() + QStringLiteral("/open.csv");
    ASSERT_TRUE(KavelTestAdapter::handleTypeFile(open, csv, ReportFileTypeEnum(ReportFileTypeEnum::csv)));
    EXPECT_EQ(readFile(csv).count('\n'), 601);  // the title and every record of both channels
    EXPECT_EQ(open.micData.toVector(), mic);
  }
}

// A writer that gets in while the log is read at open: the log is read again and the records are
// the file as it then stands; a writer that gets in both times refuses the test. A damaged log that
// nobody writes still fails as damaged.
TEST_F(KavelFolders, ALogWrittenWhileItIsReadIsReadAgainOrRefused) {
  // Both logs have the same length and differ in their seed, so a size check could not tell that
  // the log was rewritten.
  const Bytes before = crossingLog(5000, 2);
  const Bytes after = crossingLog(5000, 8);
  // Decoded straight from memory, so the expectation does not pass through the file reading under
  // test.
  const KavelTestModel expected = KavelTestDecoder::processRawData(after.data(), {});
  struct Case {
    const char* name;
    int writes;  // reads after which the log is written over
    bool opens;
  };
  for (const Case c : {Case{"one write", 1, true}, Case{"a write at each read", 2, false}}) {
    SCOPED_TRACE(c.name);
    const QString folder = writeTest(QStringLiteral("44"), before);
    const QString log = folder + QStringLiteral("/TEST.LOG");
    int reads = 0;
    // The observer runs after a read of the log has ended. With one write, read 1 sees the old
    // log, the write follows, and read 2 finds the new log at rest. With two writes the second
    // read is spoiled as well, and there is no third.
    KavelTestDecoder::setLogReadObserver([&] {
      if (++reads > c.writes) return;
      // In place, the same length, as another program's writer would.
      QFile f(log);
      // ReadWrite does not truncate, while WriteOnly alone would empty the file first and the size
      // would give the change away.
      ASSERT_TRUE(f.open(QIODevice::ReadWrite));
      const QByteArray bytes = (reads == 1 ? after : before).toByteArray();
      ASSERT_EQ(f.write(bytes), bytes.size());
    });
    if (c.opens) {
      const KavelTestModel open = KavelTestDecoder::decodeFolder(folder);
      EXPECT_EQ(reads, 2);
      EXPECT_EQ(open.micData.toVector(), expected.micData.toVector());
      EXPECT_EQ(open.mireData.toVector(), expected.mireData.toVector());
      EXPECT_EQ(open.generalInfo.peaks, expected.generalInfo.peaks);
    } else {
      EXPECT_THROW(KavelTestDecoder::decodeFolder(folder), KavelLogChanged);
      EXPECT_EQ(reads, 2);
    }
    // The hook is static and captures locals of this round by reference, so it is cleared before
    // they go out of scope.
    KavelTestDecoder::setLogReadObserver({});
  }
  Bytes damaged = crossingLog(50, 2);
  damaged.u8(6, 7);  // no such device type
  // Nobody writes to this log, so the error is the one for a bad device type and not
  // KavelLogChanged.
  EXPECT_THROW(KavelTestDecoder::decodeFolder(writeTest(QStringLiteral("45"), damaged)), zorp::ArgumentError);
}

// A writer that rewrites the log in place between the pieces of its read: the test opens as one of
// the two logs whole, or is refused, never as the first part of one and the rest of the other; also
// where the file system keeps its times in whole seconds, so that a rewrite within the second leaves
// them as they were (a loop image, as root).
TEST_F(KavelFolders, ALogRewrittenBetweenThePiecesOfItsReadIsNeverAMixOfTwoLogs) {
  const Bytes first = crossingLog(6000, 2);  // both channels: six pieces of the read
  const Bytes second = crossingLog(6000, 8);
  const auto micOf = [](const Bytes& log) {
    return KavelTestDecoder::processRawData(log.data(), {}).micData.toVector();
  };
  const auto firstMic = micOf(first);
  const auto secondMic = micOf(second);
  // If the two logs decoded alike, a mix of them could not be noticed and the test would prove
  // nothing.
  ASSERT_NE(firstMic, secondMic);

  // This object has to live as long as the folder is used, since mounted() and the path below both
  // refer to its mount.
  const CoarseTimesFileSystem coarse(dir_.path() + QStringLiteral("/coarse"));
  struct Place {
    const char* name;
    QString folder;
  };
  std::vector<Place> places{{"the temporary folder", dir_.path() + QStringLiteral("/fine")}};
  if (coarse.mounted())
    places.push_back({"a file system of whole-second times", dir_.path() + QStringLiteral("/coarse")});
  struct Case {
    const char* name;
    int rewrites;  // reads whose first piece is followed by a rewrite
    bool opens;
  };
  for (const auto& place : places) {
    SCOPED_TRACE(place.name);
    for (const Case c :
         {Case{"rewritten during the first read", 1, true}, Case{"rewritten during each read", 2, false}}) {
      SCOPED_TRACE(c.name);
      // Several opens, since a second that turns between the writes shows the change by its times.
      for (int round = 0; round < 4; ++round) {
        const QString folder = place.folder + QStringLiteral("/%1").arg(round);
        QDir().mkpath(folder);
        const QString log = folder + QStringLiteral("/TEST.LOG");
        ASSERT_TRUE(writeFile(log, first.toByteArray()));
        int reads = 0;
        // The observer is told how many bytes a read has got so far. A count that does not grow
        // means that a new read has begun; starting from the largest value makes the very first
        // call count as one.
        std::size_t last = std::numeric_limits<std::size_t>::max();
        KavelTestDecoder::setLogPieceObserver([&](std::size_t got) {
          const bool firstPiece = got <= last;
          last = got;
          // The short circuit matters: reads goes up at a first piece and not at the later ones,
          // so it counts reads, not pieces.
          if (!firstPiece || ++reads > c.rewrites) return;
          QFile f(log);  // in place, the same length, as another program's writer would
          ASSERT_TRUE(f.open(QIODevice::ReadWrite));
          // Odd reads are followed by the second log and even ones by the first, so each write
          // really changes the bytes. After one rewrite the second log stays in place, and that is
          // the one that must open.
          const QByteArray bytes = (reads % 2 == 1 ? second : first).toByteArray();
          ASSERT_EQ(f.write(bytes), bytes.size());
        });
        if (c.opens) {
          const auto mic = KavelTestDecoder::decodeFolder(folder).micData.toVector();
          // Compared as a plain truth value, so that a failure does not print thousands of
          // records.
          EXPECT_TRUE(mic == secondMic) << "round " << round << ": records of two logs";
        } else {
          EXPECT_THROW(KavelTestDecoder::decodeFolder(folder), KavelLogChanged) << "round " << round;
        }
        KavelTestDecoder::setLogPieceObserver({});
        // One retry in both cases: it succeeds when the file is at rest, and otherwise the test is
        // refused without a third read.
        EXPECT_EQ(reads, 2);
      }
    }
  }
  if (!coarse.mounted()) {
    // The rounds in the temporary folder have run by now; the skip tells that the coarse-time half
    // did not.
    GTEST_SKIP() << "no file system of whole-second times here: " << coarse.why().toStdString();
  }
}

// A FIFO (or another file that is not a regular one) at a test's log, index or samples is refused at
// once: opening it never waits for a writer, and the decoder's worker serves the next request.
TEST_F(KavelFolders, AFifoInATestFolderIsRefusedAndTheDecoderGoesOn) {
  // The front service is built from references to the library and the decoder, so it is declared
  // after them and destroyed before them.
  TestFileService library(*files_);
  TestFileIsolateService decoder(*files_);
  KavelTestFileService front(*files_, library, decoder);
  std::vector<KavelTestFileService::Result> results;
  auto listening = front.streamTestData().listen([&](const auto& r) { results.push_back(r); });
  // A good test, opened again after each refusal to show that the worker is free.
  writeTest(QStringLiteral("1"), kavel_fixture::log(3));
  Bytes recorded = kavel_fixture::log(10, true, false);
  recorded.u8(97, 1).u8(98, 2).u8(99, 2);  // recording on: the audio index and samples are read

  struct Case {
    const char* name;
    const char* fifo;
    bool recording;
  };
  int number = 10;
  for (const Case c : {Case{"TEST.LOG", "TEST.LOG", false}, Case{"AUDIO.DIR", "AUDIO.DIR", true},
                       Case{"MIC0.BIN", "MIC0.BIN", true}}) {
    SCOPED_TRACE(c.name);
    const QString name = QString::number(++number);
    const QString folder = testFolder(name);
    if (c.recording) {
      ASSERT_TRUE(writeFile(folder + QStringLiteral("/TEST.LOG"), recorded.toByteArray()));
      Bytes index(32);
      // The range of 16 to 48 bytes is eight samples, a usable recording, so the decoder goes on
      // from the index to MIC0.BIN.
      index.append(audioEntry(0, 0, 1700000001500, 1700000004000, 16, 48));
      // In the AUDIO.DIR case the FIFO itself takes this name, so no regular index may be written
      // there.
      if (std::strcmp(c.fifo, "AUDIO.DIR") != 0) {
        ASSERT_TRUE(writeFile(folder + QStringLiteral("/AUDIO.DIR"), index.toByteArray()));
      }
    }
    const QByteArray fifo = QFile::encodeName(folder + QLatin1Char('/') + QLatin1String(c.fifo));
    // Opening a FIFO for reading normally blocks until somebody opens it for writing, and here
    // nobody does.
    ASSERT_EQ(::mkfifo(fifo.constData(), 0600), 0);
    const std::size_t before = results.size();
    // The call succeeds because the request was taken on; the refusal arrives later as a published
    // result.
    EXPECT_TRUE(front.get(kDevice + QLatin1Char('/') + name).isSuccess());
    // The outcome is kept and not asserted at once, since a worker stuck in open() must first be
    // let go or the test could not end.
    const bool answered = QTest::qWaitFor([&] { return results.size() == before + 1; }, 10000);
    if (!answered) {
      // The worker waits in open(): a writer come and gone lets it go (to the end of the FIFO's
      // bytes), so that this test ends.
      const int writer = ::open(fifo.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      // A nonblocking open for writing fails while no reader has the FIFO open, so the descriptor
      // may be -1.
      if (writer >= 0) ::close(writer);
      ASSERT_TRUE(QTest::qWaitFor([&] { return results.size() == before + 1; }, 10000));
    }
    EXPECT_TRUE(answered) << "the decoder waited on the FIFO";
    EXPECT_TRUE(results.back().first.hasCode(AppResponseCodesEnum::testFailedToLoad));

    EXPECT_TRUE(front.get(kDevice + QStringLiteral("/1")).isSuccess());
    ASSERT_TRUE(QTest::qWaitFor([&] { return results.size() == before + 2; }, 10000));
    EXPECT_TRUE(results.back().first.isSuccess());
    // Three seconds were written for test 1, so this is its data and not a leftover of the refused
    // one.
    EXPECT_EQ(results.back().second->length, 3);
  }
  front.dispose();
}

namespace {
const char* kHolderVariable = "QUORVEL_LOG_HOLDER";
// Parent and child both build the log from this length and seed 4, so the child knows what was
// written without reading the changed file.
constexpr int kHolderSeconds = 3000;
}  // namespace

// The holder's side of the test below, in a process of its own: opens two tests, says "ready", and
// once told that their logs were changed, compares their records with the logs as they were written.
TEST_F(KavelFolders, LogHolderChild) {
  // In an ordinary run of the suite the variable is not set and this test skips itself; the parent
  // starts it again with the variable in the environment.
  const QByteArray mode = qgetenv(kHolderVariable);
  if (mode.isEmpty()) GTEST_SKIP() << "run by AnOpenTestsHolderOutlivesChangesOfItsLogs";
  if (mode == "no-signal-queue") {
    // The limit has to be in force before the tests are opened, so that it covers whatever opening
    // them sets up.
    const rlimit none{0, 0};
    ASSERT_EQ(::setrlimit(RLIMIT_SIGPENDING, &none), 0);
  }
  // The two paths come joined by a colon, so neither may contain one.
  const QStringList folders =
      QString::fromLocal8Bit(qgetenv("QUORVEL_LOG_HOLDER_FOLDERS")).split(QLatin1Char(':'));
  ASSERT_EQ(folders.size(), 2);
  std::vector<KavelTestModel> open;
  for (const QString& folder : folders) open.push_back(KavelTestDecoder::decodeFolder(folder));
  // endl flushes; without that the line could stay in the buffer of the pipe and both processes
  // would wait for each other.
  std::cout << "ready" << std::endl;
  std::string told;
  // Blocks until the parent has changed the logs and says so.
  std::getline(std::cin, told);
  ASSERT_EQ(told, "changed");
  for (std::size_t k = 0; k < open.size(); ++k) {
    SCOPED_TRACE(folders[static_cast<qsizetype>(k)].toStdString());
    // Built in memory anew, because the file on disk no longer holds what was written.
    const KavelTestModel written =
        KavelTestDecoder::processRawData(crossingLog(kHolderSeconds, 4).data(), {});
    // Compared whole, not printed: a difference is thousands of records.
    EXPECT_TRUE(open[k].micData.toVector() == written.micData.toVector());
    EXPECT_TRUE(open[k].mireData.toVector() == written.mireData.toVector());
    EXPECT_TRUE(open[k].micData.levels(WeightCombinationEnum::aFast) ==
                written.micData.levels(WeightCombinationEnum::aFast));
    const QString csv = dir_.path() + QStringLiteral("/held.csv");
    ASSERT_TRUE(KavelTestAdapter::handleTypeFile(open[k], csv, ReportFileTypeEnum(ReportFileTypeEnum::csv)));
    const QString again = dir_.path() + QStringLiteral("/written.csv");
    ASSERT_TRUE(
        KavelTestAdapter::handleTypeFile(written, again, ReportFileTypeEnum(ReportFileTypeEnum::csv)));
    EXPECT_TRUE(readFile(csv) == readFile(again));
  }
}

// Another program truncating an open test's log, writing 4 KiB in place, or writing a log of the same
// length over it, while the holder of two open tests can queue no signal (RLIMIT_SIGPENDING 0) or is
// stopped for longer than the kernel lets a lease holder take (lease-break-time, lowered here when
// it can be): the holder lives on, and its records, results and exports are the logs as it opened them.
TEST_F(KavelFolders, AnOpenTestsHolderOutlivesChangesOfItsLogs) {
  // A short break time, put back afterwards (only root may change it; otherwise the stop lasts as
  // long as the change does).
  struct BreakTime {
    QString file = QStringLiteral("/proc/sys/fs/lease-break-time");
    QByteArray kept;
    bool lowered = false;
    // Keeps the present value and lowers it to one second. If the file cannot be read or written,
    // lowered stays false and the destructor leaves the setting alone.
    BreakTime() {
      QFile f(file);
      if (f.open(QIODevice::ReadOnly)) kept = f.readAll().trimmed();
      lowered = !kept.isEmpty() && set("1");
    }
    ~BreakTime() {
      // Done in the destructor so that the system's setting also comes back when an ASSERT leaves
      // the test early.
      if (lowered) {
        EXPECT_TRUE(set(kept));
      }
    }
    bool set(const QByteArray& value) const {
      QFile f(file);
      return f.open(QIODevice::WriteOnly) && f.write(value) == value.size();
    }
  } breakTime;
  const bool lowered = breakTime.lowered;
  const QString sameLength = dir_.path() + QStringLiteral("/same-length.log");
  // Seed 9 against the seed 4 of the open logs: the same length with other levels.
  ASSERT_TRUE(writeFile(sameLength, crossingLog(kHolderSeconds, 9).toByteArray()));
  const auto run = [](const QString& program, const QStringList& arguments) {
    return QProcess::execute(program, arguments) == 0;
  };
  struct Change {
    const char* name;
    std::function<bool(const QString& log)> apply;
  };
  const Change changes[] = {
      {"truncated",
       [&](const QString& log) {
         // 320 bytes are the header, so the file loses its records.
         return run(QStringLiteral("truncate"), {QStringLiteral("-s320"), log});
       }},
      {"4 KiB written in place",
       [&](const QString& log) {
         // Two blocks of 4096 are passed over, so bytes 8192 to 12287 are overwritten, which lie
         // in records 35 to 53 counted from 0. With notrunc the file keeps its length.
         return run(QStringLiteral("dd"),
                    {QStringLiteral("if=/dev/urandom"), QStringLiteral("of=") + log,
                     QStringLiteral("bs=4096"), QStringLiteral("count=1"), QStringLiteral("seek=2"),
                     QStringLiteral("conv=notrunc"), QStringLiteral("status=none")});
       }},
      {"a log of the same length written over it",
       [&](const QString& log) {
         return run(QStringLiteral("cp"), {sameLength, log});
       }},
  };
  int number = 50;
  // Two kinds of holder and three changes make six child processes, each with two fresh folders
  // numbered from 51 on.
  for (const char* holder : {"no-signal-queue", "stopped"}) {
    for (const Change& change : changes) {
      SCOPED_TRACE(holder);
      SCOPED_TRACE(change.name);
      QStringList folders;
      for (int k = 0; k < 2; ++k)
        folders << writeTest(QString::number(++number), crossingLog(kHolderSeconds, 4));
      QProcess child;
      QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
      env.insert(QString::fromLatin1(kHolderVariable), QString::fromLatin1(holder));
      env.insert(QStringLiteral("QUORVEL_LOG_HOLDER_FOLDERS"), folders.join(QLatin1Char(':')));
      child.setProcessEnvironment(env);
      // The child's errors go straight to the console, while its standard output stays readable
      // here for the handshake.
      child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
      child.start(QCoreApplication::applicationFilePath(),
                  {QStringLiteral("--gtest_filter=KavelFolders.LogHolderChild")});
      QByteArray report;
      // Output may come in pieces, so it is gathered until the whole line is there or nothing
      // arrives for four minutes.
      while (!report.contains("ready\n") && child.waitForReadyRead(240000))
        report += child.readAllStandardOutput();
      ASSERT_TRUE(report.contains("ready\n")) << report.toStdString();
      const bool stop = std::strcmp(holder, "stopped") == 0;
      if (stop) {
        // SIGSTOP cannot be caught, so the child can do nothing at all while its logs are being
        // changed.
        ASSERT_EQ(::kill(static_cast<pid_t>(child.processId()), SIGSTOP), 0);
      }
      for (const QString& folder : folders) EXPECT_TRUE(change.apply(folder + QStringLiteral("/TEST.LOG")));
      if (stop) {
        // With the break time at one second, 1.5 seconds take the stop past it.
        if (lowered) QThread::msleep(1500);  // past the break time, whatever the writers met
        ASSERT_EQ(::kill(static_cast<pid_t>(child.processId()), SIGCONT), 0);
      }
      child.write("changed\n");
      // Closing the channel after the line makes sure that the child cannot wait for more input.
      child.closeWriteChannel();
      ASSERT_TRUE(child.waitForFinished(240000));
      report += child.readAllStandardOutput();
      EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << "the holder ended by a signal";
      EXPECT_EQ(child.exitCode(), 0) << report.toStdString();
      // A skipped test, or a filter that matches none, also ends with code 0, so the line saying
      // that the test ran and passed is asked for as well.
      EXPECT_TRUE(report.contains("[       OK ] KavelFolders.LogHolderChild")) << report.toStdString();
    }
  }
}

TEST_F(KavelFolders, DecodeReadsSavedExtraInformation) {
  const QString folder = writeTest(QStringLiteral("9"), kavel_fixture::log(4));
  ASSERT_TRUE(writeFile(folder + QStringLiteral("/data.json"), R"({"serialNumber": "SN1"})"));
  KavelTestModel t = KavelTestDecoder::decodeFolder(folder);
  // The file holds no updatedAt, so the value comes from elsewhere in the test; the rows below
  // fall back to the same number when the field cannot be used.
  EXPECT_EQ(t.updatedAt, 1665014400000);
  EXPECT_TRUE(t.generalInfo.cuts.empty());
  EXPECT_EQ(t.length, 4);
  // The number in the id, 42, is not that of the folder, which is named 9: it is read from the
  // log. The last part, 0, marks a test that is no child version.
  EXPECT_EQ(t.id.value_or(QString()), QString::fromLatin1(kDeviceId) + QStringLiteral(":42:0"));
  EXPECT_NEAR(t.generalInfo.micMetric.exposure, 4e-5, 1e-12);
  EXPECT_NEAR(t.generalInfo.dosimeterMicOne.dose, 0.04, 1e-6);
  // The download's serial number is the test's, and a later rewrite of the file keeps it.
  EXPECT_EQ(t.serialNumber, QStringLiteral("SN1"));
  EXPECT_EQ(KavelTestAdapter::extraInfoToMap(t).value("serialNumber", std::string()), "SN1");

  // Three entries: the first is good, the second names a channel that does not exist, and the
  // third leaves channel and note out. The bad one is dropped and noted; the third is kept.
  const std::string cuts = R"([{"id":1,"channel":"mire","note":null},{"id":2,"channel":"left"},{"id":3}])";
  // The cuts are stored as a string that holds JSON, not as an array, so reading them takes a
  // second parse.
  const nlohmann::ordered_json saved{{"updatedAt", 1800000000000}, {"cuts", cuts}};
  ASSERT_TRUE(writeFile(folder + QStringLiteral("/data.json"), QByteArray::fromStdString(saved.dump())));
  KavelTestDecoder::Context context;
  t = KavelTestDecoder::decodeFolder(folder, &context);
  EXPECT_EQ(t.updatedAt, 1800000000000);
  ASSERT_EQ(t.generalInfo.cuts.size(), 2u);
  EXPECT_EQ(t.generalInfo.cuts[0].channel, ActiveChannelEnum::mire);
  EXPECT_EQ(t.generalInfo.cuts[1].id, 3);
  EXPECT_EQ(context.skipped.size(), 1u);

  ASSERT_TRUE(writeFile(folder + QStringLiteral("/data.json"), "not json"));
  // The log alone is enough to open a test; an unreadable side file does not stop it.
  EXPECT_NO_THROW(KavelTestDecoder::decodeFolder(folder));

  // A field of another type is left out and noted; the others are read, and the file stays as it is.
  struct Row {
    const char* json;
    std::int64_t updatedAt;
    std::size_t cuts;
    const char* noted;
  };
  // Each row spoils one field. A text or a fraction for updatedAt loses the date but still reads
  // the cuts; an array, an object or a number for the cuts loses those but keeps the date; a
  // number as serial number costs neither.
  const Row rows[] = {
      {R"({"updatedAt": "yesterday", "cuts": "[{\"id\":4}]"})", 1665014400000, 1, "\"updatedAt\""},
      {R"({"updatedAt": 1.5, "cuts": "[]"})", 1665014400000, 0, "\"updatedAt\""},
      {R"({"updatedAt": 1800000000000, "cuts": [{"id": 1}]})", 1800000000000, 0, "without its cuts"},
      {R"({"updatedAt": 1800000000000, "cuts": "{}"})", 1800000000000, 0, "without its cuts"},
      {R"({"updatedAt": 1800000000000, "cuts": 7})", 1800000000000, 0, "without its cuts"},
      {R"({"updatedAt": 1800000000000, "serialNumber": 12345})", 1800000000000, 0, "\"serialNumber\""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.json);
    ASSERT_TRUE(writeFile(folder + QStringLiteral("/data.json"), row.json));
    KavelTestDecoder::Context noted;
    KavelTestModel opened;
    ASSERT_NO_THROW(opened = KavelTestDecoder::decodeFolder(folder, &noted));
    EXPECT_EQ(opened.length, 4);
    EXPECT_EQ(opened.updatedAt, row.updatedAt);
    EXPECT_EQ(opened.generalInfo.cuts.size(), row.cuts);
    // Exactly one note a row: the good fields beside the bad one must not be reported.
    ASSERT_EQ(noted.skipped.size(), 1u);
    try {
      // The notes are kept as exception pointers, so one has to be rethrown to read its message.
      std::rethrow_exception(noted.skipped.front());
    } catch (const std::exception& e) {
      EXPECT_NE(std::string(e.what()).find(row.noted), std::string::npos) << e.what();
    }
    EXPECT_EQ(readFile(folder + QStringLiteral("/data.json")), QByteArray(row.json)) << "written back";
  }
}

TEST_F(KavelFolders, LibraryListsFathersWithChildrenAndKeepsOrphans) {
  TestFileService library(*files_);
  std::vector<TestModel> published;
  int publications = 0;
  auto sub = library.stream().listen([&](const std::vector<TestModel>& list) {
    published = list;
    ++publications;
  });
  // Nothing found is reported as a status, and the list is published empty so that listeners do
  // not go on showing old tests.
  EXPECT_TRUE(library.getAll().hasCode(AppResponseCodesEnum::testNotFound));
  EXPECT_TRUE(published.empty());

  Bytes log12 = kavel_fixture::log(2);
  // Puts the test number into the log at byte 32, so that log and folder name agree.
  log12.u32(32, 12);
  Bytes log3 = kavel_fixture::log(2);
  log3.u32(32, 3);
  Bytes log7 = kavel_fixture::log(2);
  log7.u32(32, 7);
  // The three folders share one log; the child index comes from the folder name.
  for (const char* name : {"12", "12_1", "12_2"}) writeTest(QString::fromLatin1(name), log12);
  writeTest(QStringLiteral("3"), log3);
  // A downloaded father is a test once the instrument's four files are there (empty without audio).
  for (const char* father : {"12", "3"}) {
    for (const char* name : {"AUDIO.DIR", "MIC0.BIN", "MIC1.BIN"}) {
      ASSERT_TRUE(writeFile(
          testFolder(QString::fromLatin1(father)) + QLatin1Char('/') + QString::fromLatin1(name), ""));
    }
  }
  writeTest(QStringLiteral("7_1"), log7);  // its father was deleted
  Bytes bad = log3;
  // Byte 0 belongs to the mark that opens a log, and byte 6, changed below, holds the device type.
  bad.u8(0, 0);
  writeTest(QStringLiteral("30"), bad);  // wrong magic
  Bytes badType = log3;
  badType.u8(6, 9);
  writeTest(QStringLiteral("31"), badType);

  publications = 0;
  EXPECT_TRUE(library.getAll().isSuccess());
  EXPECT_EQ(publications, 1);
  // The three are 12 with its two children inside it, 3, and the orphan 7_1. The damaged 30 and 31
  // are left out without failing the whole listing.
  ASSERT_EQ(published.size(), 3u);
  std::map<QString, const TestModel*> byId;
  for (const auto& t : published) byId[t.id.value_or(QString())] = &t;
  const QString d = QString::fromLatin1(kDeviceId);
  ASSERT_TRUE(byId.count(d + QStringLiteral(":12:0")));
  EXPECT_EQ(byId[d + QStringLiteral(":12:0")]->children.size(), 2u);
  EXPECT_TRUE(byId.count(d + QStringLiteral(":3:0")));
  EXPECT_TRUE(byId.count(d + QStringLiteral(":7:1")));

  EXPECT_TRUE(library.getAllFromDevice(d).isSuccess());
  EXPECT_EQ(published.size(), 3u);
  // A device without tests also empties the published list, in place of leaving the last device's
  // tests in it.
  EXPECT_TRUE(library.getAllFromDevice(QStringLiteral("FFFF")).hasCode(AppResponseCodesEnum::testNotFound));
  EXPECT_TRUE(published.empty());

  // Deleting the father leaves its children listed and deletable.
  const QString father = files_->_testsFolder() + QLatin1Char('/') + kDevice + QStringLiteral("/12");
  EXPECT_TRUE(library.deleteTest(father).hasCode(AppResponseCodesEnum::testDeleted));
  library.getAll();
  // With 12 gone its two children stand on their own: 12_1, 12_2, 3 and 7_1.
  EXPECT_EQ(published.size(), 4u);
  // A second delete of the same folder finds nothing there and gets another code than the first.
  EXPECT_TRUE(library.deleteTest(father).hasCode(AppResponseCodesEnum::fileInvalidFolder));
  EXPECT_TRUE(library.deleteTest(dir_.path()).isFailed());  // outside the application folder
}

// Test folders as a kill during a download leaves them (this version writes into a staging folder;
// an older one wrote into the final folder), handed to the library at start: only whole downloads
// are tests, the instrument's list offers the others again, and no ".partial" file survives.
TEST_F(KavelFolders, StartListsOnlyWholeDownloadsWhateverAKillLeft) {
  const QString d = QString::fromLatin1(kDeviceId);
  const QString device = files_->_testsFolder() + QLatin1Char('/') + kDevice;
  struct Case {
    const char* folder;
    std::vector<const char*> files;
    bool listed;
    const char* note;
  };
  const std::vector<Case> cases = {
      {"1", {"TEST.LOG", "AUDIO.DIR", "MIC0.BIN", "MIC1.BIN", "data.json"}, true, "a whole download"},
      {"2",
       {"TEST.LOG", "AUDIO.DIR", ".MIC0.BIN.partial", "data.json"},
       false,
       "older version, killed in MIC0.BIN"},
      {"3", {".TEST.LOG.partial", "data.json"}, false, "older version, killed in TEST.LOG"},
      {"4",
       {"TEST.LOG", "AUDIO.DIR", "MIC0.BIN", "data.json"},
       false,
       "older version, killed between two files"},
      {"5.download", {"TEST.LOG", ".AUDIO.DIR.partial", "data.json"}, false, "killed while staging"},
      {"6.download",
       {"TEST.LOG", "AUDIO.DIR", "MIC0.BIN", "MIC1.BIN", "data.json"},
       false,
       "killed after the last file, before the rename"},
      {"7.2.download", {"TEST.LOG", "data.json"}, false, "a second staging of one test"},
  };
  for (const Case& c : cases) {
    const QString folder = testFolder(QString::fromLatin1(c.folder));
    Bytes log = kavel_fixture::log(2);
    // The number is what stands before the first dot, so "7.2.download" writes 7 and "5.download"
    // writes 5.
    log.u32(32, QString::fromLatin1(c.folder).section(QLatin1Char('.'), 0, 0).toUInt());
    for (const char* name : c.files) {
      const QString file = QString::fromLatin1(name);
      const bool isLog = file == QStringLiteral("TEST.LOG") || file == QStringLiteral(".TEST.LOG.partial");
      // The files besides the log hold a single byte, since what counts here is which files are
      // present.
      ASSERT_TRUE(writeFile(folder + QLatin1Char('/') + file, isLog ? log.toByteArray() : QByteArray("x")));
    }
  }
  // A cut made by an older version from an unfinished download copied its partial file.
  Bytes log2 = kavel_fixture::log(2);
  log2.u32(32, 2);
  writeTest(QStringLiteral("2_1"), log2);
  ASSERT_TRUE(writeFile(device + QStringLiteral("/2_1/.MIC0.BIN.partial"), "x"));

  TestFileService::init(*files_);  // the start
  // init() has made the process-wide instance and tidied the folders; shutdown() at the end
  // removes it, so that the next test can start afresh.
  TestFileService& library = *TestFileService::instance();
  EXPECT_TRUE(library.getAll().isSuccess());
  std::vector<QString> listed;
  for (const auto& test : library.tests()) listed.push_back(test.path);
  std::sort(listed.begin(), listed.end());
  // The child of the unfinished download stays listed on its own: it holds the user's cuts.
  EXPECT_EQ(listed, (std::vector<QString>{device + QStringLiteral("/1"), device + QStringLiteral("/2_1")}));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.note);
    const QString folder = device + QLatin1Char('/') + QString::fromLatin1(c.folder);
    const QString number = QString::fromLatin1(c.folder).section(QLatin1Char('.'), 0, 0);
    // Asked by id, a staging folder is looked up under its plain number: "5.download" asks for
    // test 5, which is not there.
    const auto [exists, path] = library.checkIfTestExistsFromId(
        d + QLatin1Char(':') + number + QStringLiteral(":0"), DeviceTypeEnum::kavel);
    EXPECT_EQ(exists, c.listed) << "the instrument's list offers the download again unless it is whole";
    if (TestVersionFiles::isStagingFolder(folder)) {
      EXPECT_FALSE(QFileInfo::exists(folder)) << "staging folders go at start";
    } else {
      EXPECT_TRUE(QFileInfo::exists(folder + QStringLiteral("/data.json")))
          << "nothing the user may need is removed";
    }
  }
  QStringList partials;
  // The partial files begin with a dot, so without the Hidden flag they would not be found and the
  // check would pass for nothing.
  QDirIterator it(device, {QStringLiteral("*.partial")}, QDir::Files | QDir::Hidden,
                  QDirIterator::Subdirectories);
  while (it.hasNext()) partials << it.next();
  EXPECT_TRUE(partials.isEmpty()) << partials.join(QLatin1Char(' ')).toStdString();
  TestFileService::shutdown();
}

// A whole download put in place of an earlier copy of its test, stopped as by a kill before each
// step (or with the old copy half removed) and started again: the test's folder holds the old copy
// or the new one, whole and listed, never neither, and nothing of the replacement is left. A rename
// that fails keeps the old copy and gives the new one back.
TEST_F(KavelFolders, AFolderReplacementStoppedAtAnyStepKeepsOneWholeCopy) {
  using Step = TestVersionFiles::ReplaceStep;
  const QString device = files_->_testsFolder() + QLatin1Char('/') + kDevice;
  const QString folder = device + QStringLiteral("/5");
  const QString staging = folder + QLatin1String(TestVersionFiles::kDownloadSuffix);
  // The copy's name goes both into the log and into the other files, so a folder put together from
  // two copies would show it. The names have four letters, like the fixture's TEST, and so replace
  // it whole.
  const auto writeCopy = [&](const QString& at, const char* name) {
    Bytes log = kavel_fixture::log(2);
    log.u32(32, 5).text(36, name);
    QDir().mkpath(at);
    EXPECT_TRUE(writeFile(at + QStringLiteral("/TEST.LOG"), log.toByteArray()));
    for (const char* file : {"AUDIO.DIR", "MIC0.BIN", "MIC1.BIN"})
      EXPECT_TRUE(writeFile(at + QLatin1Char('/') + QLatin1String(file), QByteArray(name)));
  };
  struct Case {
    const char* note;
    std::optional<Step> stoppedBefore;
    bool oldHalfRemoved;
    int failingRename;  // errno of the rename onto this copy's name, 0 for none
    const char* failingTarget;
    const char* listed;
  };
  // The turning point is the choosing of the new copy. Stopped before it, the staging folder is
  // just another unfinished download and the old copy stays; stopped after it, the next start
  // carries the replacement through.
  const std::vector<Case> cases = {
      {"killed before the new copy is chosen", Step::chooseNew, false, 0, "", "OLDV"},
      {"killed before the old copy goes aside", Step::moveOldAside, false, 0, "", "NEWV"},
      {"killed before the new copy goes in", Step::moveNewIn, false, 0, "", "NEWV"},
      {"killed before the old copy is removed", Step::removeOld, false, 0, "", "NEWV"},
      {"killed while the old copy is removed", Step::removeOld, true, 0, "", "NEWV"},
      {"not killed", std::nullopt, false, 0, "", "NEWV"},
      {"the old copy cannot go aside", std::nullopt, false, ENOSPC, ".replaced", "OLDV"},
      {"the new copy cannot go in", std::nullopt, false, EROFS, "", "OLDV"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.note);
    QDir(device).removeRecursively();
    writeCopy(folder, "OLDV");
    writeCopy(staging, "NEWV");
    // With ".replaced" the fault hits the rename that puts the old copy aside; with an empty
    // ending it hits the rename onto the test's own folder.
    const QString failing = folder + QLatin1String(c.failingTarget);
    FileService::setFaultInjection(
        [&](const QString& path) { return path == failing ? c.failingRename : 0; });
    const ResponseStatusModel placed =
        TestVersionFiles::replaceFolder(*files_, staging, folder, [&](Step step) {
          // An empty optional equals no step, so those cases run to the end. Returning false stops
          // the replacement on the spot, as a kill would.
          if (step != c.stoppedBefore) return true;
          if (c.oldHalfRemoved)
            QFile::remove(folder + QLatin1String(TestVersionFiles::kReplacedSuffix) +
                          QStringLiteral("/TEST.LOG"));
          return false;
        });
    // The fault is taken away before the next start, which has renames of its own to do.
    FileService::setFaultInjection({});
    if (!c.stoppedBefore && c.failingRename == 0) {
      EXPECT_TRUE(placed.isSuccess());
    }
    if (c.failingRename != 0) {
      EXPECT_TRUE(placed.isFailed());
      EXPECT_TRUE(QFileInfo::exists(staging)) << "the new copy is given back to its download";
      // A staging folder that survived to the next start would be cleaned up there; it is removed
      // here because a failed download clears it without a restart.
      QDir(staging).removeRecursively();  // as the download's end does
    }

    TestFileService::init(*files_);  // the next start
    TestFileService& library = *TestFileService::instance();
    EXPECT_TRUE(library.getAll().isSuccess());
    ASSERT_EQ(library.tests().size(), 1u);
    EXPECT_EQ(library.tests()[0].path, folder);
    EXPECT_EQ(library.tests()[0].name, QString::fromLatin1(c.listed));
    EXPECT_TRUE(TestVersionFiles::isWholeDownload(folder));
    // The log was checked by its name above; the last sample file must come from the same copy.
    EXPECT_EQ(readFile(folder + QStringLiteral("/MIC1.BIN")), QByteArray(c.listed)) << "one copy, not a mix";
    // Nothing but the folder 5 may be left, neither the staging folder nor the one set aside,
    // hidden entries included.
    EXPECT_EQ(QDir(device).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("5")});
    TestFileService::shutdown();
  }
}

// A kill while a rewrite of a version in place writes its pending files leaves them under the
// writer's temporary names (where the file system has no unnamed files). The next start removes
// exactly those; files that only look alike, and a link of that form, stay.
TEST_F(KavelFolders, TheNextStartRemovesTheTemporaryFilesOfAnInterruptedSaveOnly) {
  Bytes log = kavel_fixture::log(2);
  log.u32(32, 12);
  writeTest(QStringLiteral("12"), log);
  const QString child = writeTest(QStringLiteral("12_1"), log);
  ASSERT_TRUE(writeFile(child + QStringLiteral("/data.json"), R"({"updatedAt": 1, "cuts": "[]"})"));
  // The writer's temporary names have 16 lower-case hex digits between ".quorvel-" and ".tmp".
  const QStringList interrupted{child + QStringLiteral("/.quorvel-0123456789abcdef.tmp"),
                                child + QStringLiteral("/.quorvel-fedcba9876543210.tmp")};
  for (const QString& file : interrupted) ASSERT_TRUE(writeFile(file, "half"));
  ASSERT_TRUE(FileWriter::isTemporaryName(QFileInfo(interrupted[0]).fileName().toStdString()));
  // Near misses: upper-case digits, too few digits, another program's pattern, and an ordinary
  // file. The start may not touch these, since they could be the user's.
  const QStringList kept{QStringLiteral(".quorvel-0123456789ABCDEF.tmp"),
                         QStringLiteral(".quorvel-01234.tmp"), QStringLiteral("TEST.LOG.new.ab12x9"),
                         QStringLiteral("notes.txt")};
  for (const QString& name : kept) ASSERT_TRUE(writeFile(child + QLatin1Char('/') + name, "mine"));
  // The link's name has the exact form, so it is the kind of entry, not the name, that keeps it.
  const QString linked = child + QStringLiteral("/.quorvel-aaaaaaaaaaaaaaaa.tmp");
  ASSERT_TRUE(QFile::link(child + QStringLiteral("/notes.txt"), linked));

  TestFileService::init(*files_);  // the next start
  for (const QString& file : interrupted) EXPECT_FALSE(QFileInfo::exists(file)) << file.toStdString();
  for (const QString& name : kept)
    EXPECT_EQ(readFile(child + QLatin1Char('/') + name), "mine") << name.toStdString();
  // isSymLink looks at the link itself, while a check that it exists would look at the file it
  // points to.
  EXPECT_TRUE(QFileInfo(linked).isSymLink());
  EXPECT_EQ(readFile(child + QStringLiteral("/TEST.LOG")), log.toByteArray());
  TestFileService::shutdown();
}

// A cut of a test whose folder still holds a ".partial" file copies everything else.
TEST_F(KavelFolders, CutCopiesNoPartialFile) {
  TestFileService library(*files_);
  Bytes log = kavel_fixture::log(2);
  log.u32(32, 12);
  const QString father = writeTest(QStringLiteral("12"), log);
  for (const char* name : {"AUDIO.DIR", "MIC0.BIN", ".MIC1.BIN.partial", "record-1-x.wav"}) {
    ASSERT_TRUE(writeFile(father + QLatin1Char('/') + QString::fromLatin1(name), "x"));
  }
  const auto [status, child] = library.copyTest(father);
  ASSERT_TRUE(status.isSuccess());
  // Hidden files are listed too, otherwise a copied ".partial" file would go unnoticed.
  QStringList copied = QDir(child).entryList(QDir::Files | QDir::Hidden);
  copied.sort();
  EXPECT_EQ(copied, (QStringList{QStringLiteral("AUDIO.DIR"), QStringLiteral("MIC0.BIN"),
                                 QStringLiteral("TEST.LOG"), QStringLiteral("record-1-x.wav")}));
}

TEST_F(KavelFolders, ChildFoldersAndIdPaths) {
  TestFileService library(*files_);
  // The next child of 2 is 2_2: 12_1 belongs to another test although its name ends in 2_1, and
  // 2_4x does not count as a version since its ending is no number.
  for (const char* name : {"2", "2_1", "12_1", "2_4x"}) testFolder(QString::fromLatin1(name));
  const QString two = files_->_testsFolder() + QLatin1Char('/') + kDevice + QStringLiteral("/2");
  EXPECT_EQ(library.getNewChildTestPath(two), two + QStringLiteral("_2"));
  testFolder(QStringLiteral("2_5"));
  // The new number is one above the highest, 5, and the gap from 2 to 4 is not filled.
  EXPECT_EQ(library.getNewChildTestPath(two), two + QStringLiteral("_6"));

  const QString d = QString::fromLatin1(kDeviceId);
  auto [exists, path] = library.checkIfTestExistsFromId(d + QStringLiteral(":2:0"), DeviceTypeEnum::kavel);
  EXPECT_FALSE(exists) << "an empty folder is no downloaded test";
  for (const char* name : {"TEST.LOG", "AUDIO.DIR", "MIC0.BIN", "MIC1.BIN"}) {
    // Empty files are enough: the check asks whether the four files are there, not what they hold.
    ASSERT_TRUE(writeFile(two + QLatin1Char('/') + QString::fromLatin1(name), ""));
  }
  std::tie(exists, path) = library.checkIfTestExistsFromId(d + QStringLiteral(":2:0"), DeviceTypeEnum::kavel);
  EXPECT_TRUE(exists);
  EXPECT_EQ(path, two);
  std::tie(exists, path) = library.checkIfTestExistsFromId(d + QStringLiteral(":5:2"), DeviceTypeEnum::kavel);
  EXPECT_FALSE(exists);
  // The path is given even when the test is missing, with the child index as an ending: ":5:2"
  // becomes 5_2.
  EXPECT_EQ(path, files_->_testsFolder() + QLatin1Char('/') + kDevice + QStringLiteral("/5_2"));
  std::tie(exists, path) =
      library.checkIfTestExistsFromId(QStringLiteral("../..:5:0"), DeviceTypeEnum::kavel);
  EXPECT_FALSE(exists);
  // A device part that would climb out of the tests folder gets no path, unlike an ordinary id
  // whose test is merely missing.
  EXPECT_TRUE(path.isEmpty());
}

// Where a whole download goes, by what the library holds under its number: never over another test's
// log, nor beside child versions of another test.
TEST_F(KavelFolders, ADownloadGoesWhereNoOtherTestOfItsNumberIsStored) {
  TestFileService library(*files_);
  const std::int64_t start = 1765099980000;
  const auto logOf = [](const std::string& name, std::int64_t at) {
    Bytes log = kavel_fixture::log(2);
    log.u32(32, 2);
    // The name field is cleared first, because a shorter name would leave letters of the fixture's
    // own name behind it.
    for (std::size_t i = 0; i < 16; ++i) log.u8(36 + i, 0);
    log.text(36, name).i64(52, at);
    return log.toByteArray();
  };
  const QByteArray thisTest = logOf("SHORTCHK", start);
  const QByteArray otherTest = logOf("TEST 2", 1700172780000);
  QByteArray damaged = thisTest;
  damaged[6] = 7;  // no device type has that code
  // The same start time and the name with a version ending, as a saved version has it; it must
  // still be recognised as this test's.
  QByteArray thisChild = logOf("SHORTCHK (1)", start);
  struct Case {
    const char* note;
    std::vector<std::pair<const char*, QByteArray>> folders;  // name, its TEST.LOG (none when empty)
    QByteArray staged;
    const char* target;
  };
  // Take the third row: 2 and 2-2 hold other tests and 2-3_1 is the child of one, so 2, 2-2 and
  // 2-3 are all taken and the download goes to 2-4.
  const std::vector<Case> cases = {
      {"an empty library", {}, thisTest, "2"},
      {"another test under the number", {{"2", otherTest}}, thisTest, "2-2"},
      {"two others, and a later one's child left alone",
       {{"2", otherTest}, {"2-2", otherTest}, {"2-3_1", otherTest}},
       thisTest,
       "2-4"},
      {"a copy that does not decode stays", {{"2", damaged}}, thisTest, "2-2"},
      {"an earlier copy of this test, unfinished, is replaced", {{"2", thisTest}}, thisTest, "2"},
      {"a folder without its log (an unfinished download) is replaced", {{"2", {}}}, thisTest, "2"},
      {"this test's child, its father deleted, finds it again", {{"2_1", thisChild}}, thisTest, "2"},
      {"another test's child, its father deleted, keeps the number", {{"2_1", otherTest}}, thisTest, "2-2"},
      {"a download that does not decode goes where nothing is",
       {{"2", {}}, {"2-2_1", otherTest}},
       damaged,
       "2"},
      {"nor over a log it cannot compare", {{"2", otherTest}}, damaged, "2-2"},
  };
  const QString device = files_->_testsFolder() + QLatin1Char('/') + kDevice;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.note);
    QDir(device).removeRecursively();
    for (const auto& [name, log] : c.folders) {
      const QString folder = testFolder(QString::fromLatin1(name));
      // Written even when there is no log, so the folder is not empty and looks like a download
      // that was broken off.
      ASSERT_TRUE(writeFile(folder + QStringLiteral("/data.json"), "{}"));
      if (!log.isEmpty()) {
        ASSERT_TRUE(writeFile(folder + QStringLiteral("/TEST.LOG"), log));
      }
    }
    const QString staging = testFolder(QStringLiteral("2.download"));
    ASSERT_TRUE(writeFile(staging + QStringLiteral("/TEST.LOG"), c.staged));
    EXPECT_EQ(library.downloadTargetFor(staging, device, 2).toStdString(),
              (device + QLatin1Char('/') + QString::fromLatin1(c.target)).toStdString());
  }
}

// A later test of a number the library holds is a test of its own: listed and opened beside the
// earlier one, matched to the instrument's list by what it is, and edited into versions of its own.
TEST_F(KavelFolders, ALaterTestOfTheSameNumberKeepsItsOwnIdAndVersions) {
  TestFileService library(*files_);
  TestFileIsolateService decoder(*files_);
  KavelTestFileService service(*files_, library, decoder);
  const std::int64_t later = 1765099980000;
  Bytes earlierLog = kavel_fixture::log(3);
  earlierLog.u32(32, 2).text(36, "TEST 2");
  Bytes laterLog = kavel_fixture::log(4);
  // SHORTCHK is longer than the fixture's name, but the field is cleared anyway so that the test
  // does not depend on what the fixture wrote there.
  for (std::size_t i = 0; i < 16; ++i) laterLog.u8(36 + i, 0);
  laterLog.u32(32, 2).text(36, "SHORTCHK").i64(52, later);
  const QString earlier = writeTest(QStringLiteral("2"), earlierLog);
  const QString second = writeTest(QStringLiteral("2-2"), laterLog);
  for (const QString& folder : {earlier, second}) {
    for (const char* name : {"AUDIO.DIR", "MIC0.BIN", "MIC1.BIN"})
      ASSERT_TRUE(writeFile(folder + QLatin1Char('/') + QString::fromLatin1(name), ""));
  }
  const QString d = QString::fromLatin1(kDeviceId);

  KavelTestModel opened = KavelTestDecoder::decodeFolder(second);
  // The log says 2 and the folder 2-2; the id takes the folder's form, which keeps it apart from
  // the earlier test's ":2:0".
  EXPECT_EQ(opened.id.value_or(QString()), d + QStringLiteral(":2-2:0"));
  EXPECT_EQ(opened.name, QStringLiteral("SHORTCHK"));
  // saveTest changes the model it is given: path and id now name the new version, as the next
  // checks show.
  ASSERT_TRUE(service.saveTest(opened).isSuccess());
  EXPECT_EQ(opened.path, second + QStringLiteral("_1")) << "a version of the later test, not of the earlier";
  EXPECT_EQ(opened.id.value_or(QString()), d + QStringLiteral(":2-2:1"));
  const KavelTestModel child = KavelTestDecoder::decodeFolder(opened.path);
  EXPECT_EQ(child.id, opened.id);
  // Bytes 32 to 35 are the test number. It stays 2 in the log, so the 2-2 lives just in the folder
  // name and the id.
  EXPECT_EQ(readFile(opened.path + QStringLiteral("/TEST.LOG")).mid(32, 4), laterLog.toByteArray().mid(32, 4))
      << "the version's log keeps the instrument's test number";

  ASSERT_TRUE(library.getAll().isSuccess());
  std::vector<std::string> listed;
  for (const auto& t : library.tests()) {
    // The device id is cut off the front, so a row reads ":2:0 TEST 2" and children follow in
    // brackets.
    std::string row = t.id.value_or(QString()).mid(d.size()).toStdString() + " " + t.name.toStdString();
    for (const auto& c : t.children) row += " [" + c.id.value_or(QString()).mid(d.size()).toStdString() + "]";
    listed.push_back(row);
  }
  std::sort(listed.begin(), listed.end());
  EXPECT_EQ(listed, (std::vector<std::string>{":2-2:0 SHORTCHK [:2-2:1]", ":2:0 TEST 2"}));

  // The instrument's list: each test finds its own folder; a third test of the number finds none.
  std::vector<TestModel> instrument(3);
  // The three share one id, so the name and the start must tell them apart. The second gives its
  // start in seconds, 1765099980, and still matches the stored milliseconds; the third is one
  // second later and so is another test.
  const std::vector<std::pair<QString, std::int64_t>> shown = {{QStringLiteral("TEST 2"), 1700000000000},
                                                               {QStringLiteral("SHORTCHK"), later / 1000},
                                                               {QStringLiteral("SHORTCHK"), later + 1000}};
  for (std::size_t i = 0; i < instrument.size(); ++i) {
    instrument[i].id = d + QStringLiteral(":2:0");
    instrument[i].deviceType = DeviceTypeEnum::kavel;
    instrument[i].name = shown[i].first;
    instrument[i].createdAt = shown[i].second;  // in seconds too, as an instrument may give it
  }
  library.markStoredTests(instrument);
  EXPECT_EQ(instrument[0].path, earlier);
  EXPECT_EQ(instrument[1].path, second);
  EXPECT_TRUE(instrument[1].isSavedLocal);
  EXPECT_FALSE(instrument[2].isSavedLocal);
  // An entry without a match is left without a path, so it cannot open some other test's folder.
  EXPECT_TRUE(instrument[2].path.isEmpty());
}

TEST_F(KavelFolders, SavingMakesOneChildVersionAndKeepsTheFather) {
  TestFileService library(*files_);
  TestFileIsolateService decoder(*files_);
  KavelTestFileService service(*files_, library, decoder);
  Bytes log = kavel_fixture::log(5);
  log.u32(32, 12);
  const QString father = writeTest(QStringLiteral("12"), log);
  ASSERT_TRUE(writeFile(father + QStringLiteral("/data.json"), R"({"serialNumber": "SN1"})"));
  ASSERT_TRUE(writeFile(father + QStringLiteral("/record-1-x.wav"), "wav"));
  // An empty folder already takes the name 12_1, so the new version has to become 12_2.
  testFolder(QStringLiteral("12_1"));
  const QByteArray fatherLog = readFile(father + QStringLiteral("/TEST.LOG"));

  KavelTestModel t = KavelTestDecoder::decodeFolder(father);
  // Removes one of five mic records, so the saved log can be told from the father's by its four.
  t.micData.erase(t.micData.begin());
  KavelChartCutLogModel cut;
  cut.id = 1;
  t.generalInfo.cuts.push_back(cut);
  EXPECT_TRUE(service.saveTest(t).isSuccess());
  const QString child = father + QStringLiteral("_2");
  EXPECT_EQ(t.path, child);
  // The model is updated in place: path, id and name all carry the new version number 2.
  EXPECT_EQ(t.id.value_or(QString()), QString::fromLatin1(kDeviceId) + QStringLiteral(":12:2"));
  EXPECT_EQ(t.name, QStringLiteral("TEST (2)"));
  EXPECT_EQ(readFile(father + QStringLiteral("/TEST.LOG")), fatherLog);
  EXPECT_EQ(readFile(father + QStringLiteral("/data.json")), QByteArray(R"({"serialNumber": "SN1"})"));
  // The extracted recording is copied along, so the version does not need its father's folder.
  EXPECT_EQ(readFile(child + QStringLiteral("/record-1-x.wav")), QByteArray("wav"));
  const auto saved =
      nlohmann::ordered_json::parse(readFile(child + QStringLiteral("/data.json")).toStdString());
  // Three fields: updatedAt, cuts and serialNumber. The cuts are again a string of JSON, parsed a
  // second time below.
  EXPECT_EQ(saved.size(), 3u);
  EXPECT_EQ(saved["updatedAt"], t.updatedAt);
  EXPECT_EQ(saved["serialNumber"], "SN1");  // the edited version still names its instrument
  EXPECT_EQ(nlohmann::ordered_json::parse(saved["cuts"].get<std::string>()).size(), 1u);

  const KavelTestModel reread = KavelTestDecoder::decodeFolder(child);
  EXPECT_EQ(reread.micData.size(), 4u);
  EXPECT_EQ(reread.name, QStringLiteral("TEST (2)"));
  EXPECT_EQ(reread.id, t.id);
  EXPECT_EQ(reread.generalInfo.cuts.size(), 1u);

  // A second save rewrites the same child.
  EXPECT_TRUE(service.saveTest(t).isSuccess());
  EXPECT_EQ(t.path, child);
  EXPECT_FALSE(QFileInfo::exists(father + QStringLiteral("_3")));

  KavelTestModel outside = t;
  // This folder exists but lies above the application's test folders, so the save is refused.
  outside.path = dir_.path();
  EXPECT_TRUE(service.saveTest(outside).hasCode(AppResponseCodesEnum::fileInvalidAppFolder));
}

TEST_F(KavelFolders, DecoderWorkerPublishesToEveryListener) {
  TestFileService library(*files_);
  TestFileIsolateService decoder(*files_);
  KavelTestFileService front(*files_, library, decoder);
  std::vector<KavelTestFileService::Result> first, second;
  auto a = front.streamTestData().listen([&](const auto& r) { first.push_back(r); });
  auto b = front.streamTestData().listen([&](const auto& r) { second.push_back(r); });

  writeTest(QStringLiteral("1"), kavel_fixture::log(3));
  testFolder(QStringLiteral("2"));                                      // no TEST.LOG
  EXPECT_TRUE(front.get(kDevice + QStringLiteral("\\1")).isSuccess());  // relative, Windows form
  EXPECT_TRUE(front.get(kDevice + QStringLiteral("/2")).isSuccess());
  // A missing folder is refused at once and publishes nothing, which is why three calls lead to
  // two results.
  EXPECT_TRUE(front.get(kDevice + QStringLiteral("/99")).hasCode(AppResponseCodesEnum::testNotFound));
  ASSERT_TRUE(QTest::qWaitFor([&] { return second.size() == 2; }, 5000));
  ASSERT_EQ(first.size(), 2u);
  EXPECT_TRUE(first[0].first.isSuccess());
  EXPECT_EQ(first[0].second->length, 3);
  EXPECT_TRUE(first[1].first.hasCode(AppResponseCodesEnum::testFailedToLoad));
  // A failed decode still delivers a model, an empty one, so a listener may read it without a null
  // check.
  EXPECT_EQ(first[1].second->length, 0);
  EXPECT_EQ(first[0].second.get(), second[0].second.get());  // one decoded object for every listener

  // After a failure the worker serves the next request.
  decoder.stop();
  // The decoder was stopped just before; the next request must bring it back to work by itself.
  EXPECT_TRUE(front.get(kDevice + QStringLiteral("/1")).isSuccess());
  ASSERT_TRUE(QTest::qWaitFor([&] { return first.size() == 3; }, 5000));
  EXPECT_TRUE(first[2].first.isSuccess());

  front.dispose();
  // After dispose() a request is still accepted, but its result no longer reaches these listeners.
  EXPECT_TRUE(front.get(kDevice + QStringLiteral("/1")).isSuccess());
  // Leaves time for a late result to come in, which the count below would then show.
  QTest::qWait(200);
  EXPECT_EQ(first.size(), 3u);
}

namespace {

// Two records a channel whose values each try one form of number text: 1.5e-7 and 1e21 need an
// exponent, 45.1f widened to double is 45.099998474121094, and there is a NaN, a zero and a
// negative level. The name holds characters that a file name cannot carry. Some fields depend on
// the channel, so swapped channels would show.
KavelTestModel exportFixture() {
  KavelTestModel t;
  t.name = QStringLiteral("Line/1: \"test\"");
  t.enabledChannels = ActiveChannelEnum::micAndMire;
  t.length = 2;
  for (int ch = 0; ch < 2; ++ch) {
    for (int i = 0; i < 2; ++i) {
      KavelChannelDataModel r;
      r.channel = ch ? ActiveChannelEnum::mire : ActiveChannelEnum::mic;
      r.index = 3724 + i;
      // 3724 seconds are 1:02:04, which puts a digit into hours, minutes and seconds alike.
      r.duration = std::chrono::seconds(3724 + i);
      r.timestamp = 1665014400 + i;  // seconds: the time rule applies
      r.peaksDosOne = 1;
      r.peaksDosTwo = 2;
      r.peaksDosThree = 3 + ch;
      r.overloadDuration = 0;
      r.aFast = static_cast<double>(45.1f);
      r.aSlow = 85.0;
      r.aImpulse = 1.5e-7;
      r.cFast = 1e21;
      r.cSlow = -0.25;
      r.cImpulse = std::nan("");
      r.zFast = 100.125;
      r.zSlow = 0.1;
      r.zImpulse = 60 + i;
      r.doseOne = 12.5;
      r.doseTwo = 0.0;
      r.doseThree = 3.0;
      r.exposure = 0.000123;
      r.lAeq = 80.5 + ch;
      r.octaves.fill(0.0);
      r.octaves[0] = 31.5;
      (ch ? t.mireData : t.micData).push_back(r);
    }
  }
  return t;
}

}  // namespace

TEST_F(KavelFolders, CsvMatchesTheGoldenFileByteForByte) {
  const KavelTestModel t = exportFixture();
  const QString path = dir_.path() + QStringLiteral("/out.csv");
  ASSERT_TRUE(KavelTestAdapter::processCsvFromTest(t, path));
  const QByteArray golden =
      readFile(quorvel::test::sourceDir() +
               QStringLiteral("/quorvel_app_desktop/tests/kavel_processing/fixtures/export.csv"));
  // Guards against a fixture that was not found: two empty files would compare as equal.
  ASSERT_FALSE(golden.isEmpty());
  EXPECT_EQ(readFile(path), golden);

  KavelChannelDataModel overload;
  overload.overloadStartedAt = 1700000000;
  const std::string line = KavelTestAdapter::processChannelDataToRowCsv(overload);
  // The start of an overload is written in local time while the record's own time column is in
  // UTC, so this text is made with a local conversion.
  const QString local =
      QDateTime::fromMSecsSinceEpoch(1700000000000).toString(QStringLiteral("HH:mm:ss dd/MM/yyyy"));
  EXPECT_NE(line.find(";0;" + local.toStdString() + ";0;0:00:00.000000;"), std::string::npos) << line;

  KavelTestModel empty;
  empty.enabledChannels = ActiveChannelEnum::mic;
  ASSERT_TRUE(KavelTestAdapter::processCsvFromTest(empty, path));
  // A test without records gives the title line alone.
  EXPECT_EQ(readFile(path).count('\n'), 1);

  KavelTestModel missing = t;
  // The length promises three records and the lists hold two, so the export throws midway. It
  // writes to a ".part" file first, which is why the file already at the path stays as it was.
  missing.length = 3;
  EXPECT_ANY_THROW(KavelTestAdapter::processCsvFromTest(missing, path));
  EXPECT_FALSE(QFileInfo::exists(path + QStringLiteral(".part")))
      << "an export that throws leaves no half file";
  EXPECT_EQ(readFile(path).count('\n'), 1) << "nor harms the whole file already at its place";
  // A folder that does not exist is reported by the return value, not by an exception.
  EXPECT_FALSE(
      KavelTestAdapter::processCsvFromTest(t, dir_.path() + QStringLiteral("/no/such/folder/x.csv")));
}

TEST_F(KavelFolders, SpreadsheetReadsBack) {
  const KavelTestModel t = exportFixture();
  const QString path = dir_.path() + QStringLiteral("/out.xlsx");
  ASSERT_TRUE(KavelTestAdapter::processExcelFromTest(t, path));
  EXPECT_FALSE(QFileInfo::exists(path + QStringLiteral(".part")));
  const auto sheet = zip_reader::entry(readFile(path), "xl/worksheets/sheet1.xml");
  ASSERT_TRUE(sheet.has_value());
  // Maps a cell's reference such as "B3" to its text. Numbers stand in a v element and inline
  // texts in a t element, each inside its c element, so the reference last seen is the right one.
  std::map<QString, QString> cells;
  QXmlStreamReader xml(*sheet);
  QString ref;
  while (!xml.atEnd()) {
    xml.readNext();
    if (xml.isStartElement() && xml.name() == QLatin1String("c"))
      ref = xml.attributes().value("r").toString();
    if (xml.isStartElement() && (xml.name() == QLatin1String("v") || xml.name() == QLatin1String("t"))) {
      cells[ref] = xml.readElementText();
    }
  }
  ASSERT_FALSE(xml.hasError()) << xml.errorString().toStdString();
  EXPECT_EQ(cells["A1"], QStringLiteral("Channel"));
  EXPECT_EQ(cells["X1"], QStringLiteral("Octaves"));
  EXPECT_EQ(cells["A2"], QStringLiteral("MIC"));
  // Row 1 holds the titles, rows 2 and 3 the mic records, and rows 4 and 5 the mire records.
  EXPECT_EQ(cells["A4"], QStringLiteral("MIRE"));
  EXPECT_EQ(cells["B3"], QStringLiteral("3725"));
  EXPECT_EQ(cells["C2"], QStringLiteral("00:00:00 06/10/2022"));
  EXPECT_EQ(cells["I3"], QStringLiteral("1:02:05.000000"));
  EXPECT_EQ(cells["G2"], QStringLiteral("0"));
  // Every level, dose, exposure and LAeq cell reads back as the very double written (45.1 in
  // single precision needs 17 digits).
  const KavelTestModel& f = t;
  for (int row = 2; row <= 5; ++row) {
    const KavelChannelDataModel& r = row <= 3 ? f.micData[static_cast<std::size_t>(row - 2)]
                                              : f.mireData[static_cast<std::size_t>(row - 4)];
    const double values[] = {r.aFast, r.aSlow,    r.aImpulse, r.cFast,   r.cSlow,     r.cImpulse, r.zFast,
                             r.zSlow, r.zImpulse, r.doseOne,  r.doseTwo, r.doseThree, r.exposure, r.lAeq};
    for (int i = 0; i < 14; ++i) {
      // NaN does not equal itself, so it could not be compared here; it is written as a text cell.
      if (std::isnan(values[i])) continue;
      // The fourteen values fill columns J to W, so i = 0 is J and i = 13 is W.
      const QString cell = QChar(QLatin1Char('J').unicode() + i) + QString::number(row);
      EXPECT_EQ(cells[cell].toDouble(), values[i])
          << cell.toStdString() << " = " << cells[cell].toStdString();
    }
  }
  EXPECT_EQ(cells["X5"], QStringLiteral("31.5"));
  // The 28 bands run from X to AY; there must be nothing in AZ or in row 6.
  EXPECT_EQ(cells["AY5"], QStringLiteral("0"));
  EXPECT_EQ(cells.count("A6"), 0u);
  EXPECT_EQ(cells.count("AZ2"), 0u);
}

namespace {

// The number text built from Qt's own shortest digits, independently of the exporter's formatter.
std::string referenceNumber(double v) {
  // Follows the export's rules for a number: words for what is not finite, a signed zero, and at
  // least one digit after the point in the plain form.
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "Infinity" : "-Infinity";
  if (v == 0) return std::signbit(v) ? "-0.0" : "0.0";
  // Gives the shortest digits that still read back as the same double, with an exponent to place
  // the point: 80.5 comes as 8.05e+01.
  const std::string sci = QString::number(v, 'e', QLocale::FloatingPointShortest).toStdString();
  const auto e = sci.find('e');
  std::string mantissa = sci.substr(0, e);
  const int exponent = std::stoi(sci.substr(e + 1));
  const std::string sign = mantissa.front() == '-' ? "-" : "";
  if (!sign.empty()) mantissa.erase(mantissa.begin());
  std::string digits;
  for (const char c : mantissa) {
    if (c != '.') digits += c;
  }
  // Plain notation is used from 1e-6 up to but not including 1e21. So 0.000123 is written out,
  // while 1.5e-7 and 1e21 take an exponent.
  if (std::fabs(v) >= 1e-6 && std::fabs(v) < 1e21) {
    // For 0.000123 the digits are 123 and the exponent -4, so three zeros follow the point.
    if (exponent < 0) return sign + "0." + std::string(static_cast<std::size_t>(-exponent - 1), '0') + digits;
    const auto whole = static_cast<std::size_t>(exponent) + 1;
    // When the digits end before the point, zeros fill up: 100 has the digit 1 and three whole
    // places, which gives "100.0". For 80.5, digits 805 with two whole places, the next line gives
    // "80.5".
    if (whole >= digits.size()) return sign + digits + std::string(whole - digits.size(), '0') + ".0";
    return sign + digits.substr(0, whole) + "." + digits.substr(whole);
  }
  // The exponent has a sign and no leading zero, and a single digit gets no point: "1.5e-7" and
  // "1e+21".
  return sign + digits.substr(0, 1) + (digits.size() > 1 ? "." + digits.substr(1) : "") +
         (exponent < 0 ? "e-" : "e+") + std::to_string(std::abs(exponent));
}

// The flag matters to callers: the time of a record is asked for in UTC and the start of an
// overload in local time.
std::string referenceTime(std::int64_t stamp, bool utc) {
  return DateTimeHelper::getDateAndTimeStringFromTimestamp(stamp, QStringLiteral("HH:mm:ss dd/MM/yyyy"), utc)
      .toStdString();
}

std::string referenceDuration(std::chrono::microseconds d) {
  const long long us = d.count();
  char buf[64];
  // The hours are neither padded nor wrapped at 24, the other parts have fixed widths: 3725
  // seconds give "1:02:05.000000".
  std::snprintf(buf, sizeof buf, "%lld:%02lld:%02lld.%06lld", us / 3600000000LL, us / 60000000LL % 60,
                us / 1000000LL % 60, us % 1000000LL);
  return buf;
}

// Lists the numbers in the order of the export's columns: fourteen levels, doses, exposure and
// LAeq, then the octave bands. The CSV line, the reference workbook and their checks rely on this
// order.
std::vector<double> levels(const KavelChannelDataModel& r) {
  std::vector<double> v = {r.aFast, r.aSlow,    r.aImpulse, r.cFast,   r.cSlow,     r.cImpulse, r.zFast,
                           r.zSlow, r.zImpulse, r.doseOne,  r.doseTwo, r.doseThree, r.exposure, r.lAeq};
  v.insert(v.end(), r.octaves.begin(), r.octaves.end());
  return v;
}

std::string referenceCsvLine(const KavelChannelDataModel& r) {
  std::string line = (r.channel == ActiveChannelEnum::mire ? "MIRE;" : "MIC;") + std::to_string(r.index) +
                     ";" + referenceTime(r.timestamp, true) + ";" + std::to_string(r.peaksDosOne) + ";" +
                     std::to_string(r.peaksDosTwo) + ";" + std::to_string(r.peaksDosThree) + ";" +
                     (r.overloadStartedAt ? referenceTime(r.overloadStartedAt, false) : "0") + ";" +
                     std::to_string(r.overloadDuration) + ";" + referenceDuration(r.duration) + ";";
  const auto v = levels(r);
  // The first fourteen have a column each. The bands share one column in square brackets, and each
  // band, the last one too, is followed by a colon.
  for (std::size_t i = 0; i < 14; ++i) line += referenceNumber(v[i]) + ";";
  line += "[";
  for (std::size_t i = 14; i < v.size(); ++i) line += referenceNumber(v[i]) + ":";
  return line + "]\n";
}

// A decoded two-channel log whose values spread over the whole range of forms: small and huge
// magnitudes, negative levels, overloads, time stamps in seconds and in milliseconds over leap days.
KavelTestModel variedDecodedTest(int seconds) {
  Bytes h = header(static_cast<std::uint16_t>(seconds));
  std::uint64_t seed = 0x9E3779B97F4A7C15ULL;
  // A small xorshift generator with a fixed start, so that each run tests the same values and a
  // failure can be repeated. Its state must not be 0, or it would stay 0.
  const auto next = [&seed] {
    seed ^= seed << 13;
    seed ^= seed >> 7;
    seed ^= seed << 17;
    return seed;
  };
  const auto real = [&](double lo, double hi) {
    // The upper 53 bits divided by 2 to the 53rd give a fraction from 0 up to but not including 1,
    // which is then stretched over lo to hi.
    return lo + (hi - lo) * static_cast<double>(next() >> 11) / 9007199254740992.0;
  };
  const std::int64_t stamps[] = {951782399, 951868800000, 4107542399, 1700000000123, 1, 253402300799};
  for (int s = 0; s < seconds; ++s) {
    for (int ch = 0; ch < 2; ++ch) {
      Record r;
      r.channel = static_cast<std::uint8_t>(ch);
      r.index = static_cast<std::uint16_t>(s);
      // The first six seconds take the odd stamps above, the rest follow one second apart.
      r.timestamp = s < 6 ? stamps[s] : 1700000000000 + s * 1000LL;
      r.aSlow = static_cast<float>(real(-20, 140));
      r.aFast = static_cast<float>(real(0, 1) < 0.1 ? 0.0 : real(20, 130));
      // Powers of ten spread evenly over the exponents, so values fall on both sides of 1e-6 and
      // of 1e21, where the number text changes its form.
      r.cImpulse = static_cast<float>(std::pow(10.0, real(-12, 30)));
      r.zFast = static_cast<float>(-std::pow(10.0, real(-9, 9)));
      r.band = static_cast<float>(real(0, 1) < 0.2 ? 0.0 : real(10, 120));
      r.doseOne = static_cast<float>(std::pow(10.0, real(-8, 4)));
      r.exposure = std::pow(10.0, real(-300, 300));
      r.lAeq = static_cast<float>(real(30, 120));
      r.peaksOne = static_cast<std::uint32_t>(next() % 100000);
      // Seconds 5, 102, 199 and so on get an overload, so most rows still have the plain 0 in that
      // column.
      if (s % 97 == 5) {
        r.overloadStartedAt = 1700000000000 + s * 1000LL;
        r.overloadDuration = static_cast<std::uint32_t>(next() % 5000);
      }
      h.append(record(r));
    }
  }
  KavelTestModel t;
  // The values pass through a real log, so the levels carry the long digits that a widened 32-bit
  // float has.
  KavelTestAdapter::decodeLog(h.data(), t);
  KavelTestHelper::handleTestSize(t);
  return t;
}

}  // namespace

TEST_F(KavelFolders, CsvOfADecodedTestEqualsTheLineByLineForms) {
  const KavelTestModel t = variedDecodedTest(3000);
  ASSERT_EQ(t.length, 3000);
  std::string expected;
  const auto& titles = KavelTestAdapter::exportTitles();
  for (std::size_t i = 0; i < titles.size(); ++i) expected += std::string(i ? ";" : "") + titles[i];
  expected += "\n";
  for (const auto* list : {&t.micData, &t.mireData}) {
    for (const auto& r : *list) expected += referenceCsvLine(r);
  }
  const QString path = dir_.path() + QStringLiteral("/varied.csv");
  ASSERT_TRUE(KavelTestAdapter::processCsvFromTest(t, path));
  const QByteArray written = readFile(path);
  // The first line that differs, not the megabytes.
  const std::string text = written.toStdString();
  // Finds the first difference; giving both ends lets it stop when either text runs out, so a
  // missing tail is found too.
  const auto differs = std::mismatch(text.begin(), text.end(), expected.begin(), expected.end());
  if (differs.first != text.end() || differs.second != expected.end()) {
    const auto at = static_cast<std::size_t>(differs.second - expected.begin());
    // Goes back to the start of that line. On the first line rfind finds nothing, and npos + 1
    // wraps to 0, which is right. Both texts are equal up to that point, so the same start serves
    // for both.
    const auto from = expected.rfind('\n', at) + 1;
    ADD_FAILURE() << "expected " << expected.substr(from, expected.find('\n', at) - from) << "\nwritten  "
                  << text.substr(from, text.find('\n', from) - from);
  }
}

namespace {

// The workbook the spreadsheet writer makes itself, cell by cell, and the numbers in cell order.
QByteArray writerSheet(const KavelTestModel& t, const QString& path, std::vector<double>& numbers) {
  lxw_workbook_options options{};
  // In this mode the library writes rows out as it goes and puts texts into the sheet itself, so
  // cells have to be written row by row.
  options.constant_memory = LXW_TRUE;
  const QByteArray name = QFile::encodeName(path);
  lxw_workbook* workbook = workbook_new_opt(name.constData(), &options);
  lxw_worksheet* sheet = workbook_add_worksheet(workbook, nullptr);
  const auto& titles = KavelTestAdapter::exportTitles();
  for (lxw_col_t c = 0; c < titles.size(); ++c) worksheet_write_string(sheet, 0, c, titles[c], nullptr);
  // The row runs on through both channels, since the lambda below changes it by reference.
  lxw_row_t row = 1;
  const auto rows = [&](const KavelRecordList& list) {
    // Goes by the test's length and not by the size of the list, so that a test of length 0 has
    // titles alone.
    for (std::size_t i = 0; i < static_cast<std::size_t>(t.length); ++i, ++row) {
      const auto& r = list[i];
      const auto text = [&](lxw_col_t c, const std::string& s) {
        worksheet_write_string(sheet, row, c, s.c_str(), nullptr);
      };
      const auto num = [&](lxw_col_t c, double v) {
        // What is no finite number goes in as the CSV's text of it: a number cell of it ("NAN")
        // stops other readers.
        if (!std::isfinite(v)) {
          worksheet_write_string(sheet, row, c, referenceNumber(v).c_str(), nullptr);
          return;
        }
        worksheet_write_number(sheet, row, c, v, nullptr);
        // Collected in the order of writing, which is the order in which the numbers stand in the
        // sheet; the comparison depends on that.
        numbers.push_back(v);
      };
      text(0, r.channel == ActiveChannelEnum::mire ? "MIRE" : "MIC");
      num(1, static_cast<double>(r.index));
      text(2, referenceTime(r.timestamp, true));
      num(3, static_cast<double>(r.peaksDosOne));
      num(4, static_cast<double>(r.peaksDosTwo));
      num(5, static_cast<double>(r.peaksDosThree));
      text(6, r.overloadStartedAt ? referenceTime(r.overloadStartedAt, false) : "0");
      num(7, static_cast<double>(r.overloadDuration));
      text(8, referenceDuration(r.duration));
      lxw_col_t c = 9;
      for (const double v : levels(r)) num(c++, v);
    }
  };
  // A channel that is off is left out even if the test holds records for it.
  if (t.enabledChannels.hasMic()) rows(t.micData);
  if (t.enabledChannels.hasMire()) rows(t.mireData);
  workbook_close(workbook);
  return readFile(path);
}

std::vector<QByteArray> entryNames(const QByteArray& zip) {
  std::vector<QByteArray> names;
  // Steps from one local file header to the next: 30 fixed bytes, the name (length at 26), an
  // extra field (length at 28) and the packed data (size at 18). The loop ends where the signature
  // changes, at the central directory.
  for (qsizetype at = 0; zip_reader::le32(zip, at) == 0x04034b50;) {
    const auto nameLen = zip_reader::le16(zip, at + 26);
    names.push_back(zip.mid(at + 30, nameLen));
    at += 30 + nameLen + zip_reader::le16(zip, at + 28) +
          static_cast<qsizetype>(zip_reader::le32(zip, at + 18));
  }
  return names;
}

}  // namespace

// The exported sheet is, tag for tag, the one the spreadsheet writer makes, except that each
// number holds its shortest exact text instead of 16 digits (and a value that is no finite number is
// a text cell).
TEST_F(KavelFolders, SpreadsheetIsTheWritersOwnSheetWithExactNumbers) {
  KavelTestModel micOnly = variedDecodedTest(40);
  // The mire records stay in the test, so this case shows that the switch decides and not the
  // data.
  micOnly.enabledChannels = ActiveChannelEnum::mic;
  KavelTestModel empty;
  empty.enabledChannels = ActiveChannelEnum::micAndMire;
  KavelTestModel nothing;
  const std::pair<const char*, KavelTestModel> cases[] = {{"fixture", exportFixture()},
                                                          {"decoded", variedDecodedTest(40)},
                                                          {"mic only", micOnly},
                                                          {"length 0", empty},
                                                          {"no channel", nothing}};
  for (const auto& [label, t] : cases) {
    SCOPED_TRACE(label);
    std::vector<double> numbers;
    const QByteArray reference = writerSheet(t, dir_.path() + QStringLiteral("/reference.xlsx"), numbers);
    const QString path = dir_.path() + QStringLiteral("/exact.xlsx");
    ASSERT_TRUE(KavelTestAdapter::processExcelFromTest(t, path));
    const QByteArray written = readFile(path);
    // The same parts in the same order, before their contents are looked at.
    EXPECT_EQ(entryNames(written), entryNames(reference));
    const auto ours = zip_reader::entry(written, "xl/worksheets/sheet1.xml");
    const auto theirs = zip_reader::entry(reference, "xl/worksheets/sheet1.xml");
    ASSERT_TRUE(ours && theirs);
    for (const char* part : {"[Content_Types].xml", "xl/workbook.xml", "xl/styles.xml", "docProps/app.xml"}) {
      EXPECT_EQ(zip_reader::entry(written, part), zip_reader::entry(reference, part)) << part;
    }
    // Walk both texts number by number.
    qsizetype a = 0, b = 0;
    std::size_t k = 0;
    for (;; ++k) {
      const qsizetype na = ours->indexOf("<v>", a), nb = theirs->indexOf("<v>", b);
      // Compares the stretch between two numbers, which holds the tags and the text cells. When no
      // further number is found, the length of -1 takes the rest of the sheet.
      ASSERT_EQ(ours->mid(a, na < 0 ? -1 : na - a), theirs->mid(b, nb < 0 ? -1 : nb - b))
          << "before number " << k;
      // The stretch after the last number has just been compared, so nothing is left out.
      if (na < 0 || nb < 0) break;
      a = ours->indexOf("</v>", na);
      b = theirs->indexOf("</v>", nb);
      ASSERT_LT(k, numbers.size());
      const QByteArray mine = ours->mid(na + 3, a - na - 3);
      char text[32];
      // to_chars gives the shortest exact digits and adds no end mark, so the string is cut at the
      // pointer it returns.
      EXPECT_EQ(mine.toStdString(), std::string(text, std::to_chars(text, text + 32, numbers[k]).ptr)) << k;
      EXPECT_EQ(std::strtod(mine.constData(), nullptr), numbers[k]) << k;
    }
    // Fewer numbers than were given to the writer would mean that some became text or were dropped
    // in both sheets.
    EXPECT_EQ(k, numbers.size());
  }
}

TEST_F(KavelFolders, ExporterWorkerWritesAndReportsFailures) {
  RawDataIsolateService exporter;
  const auto test = std::make_shared<const KavelTestModel>(exportFixture());
  const QString path =
      RawDataIsolateService::outputPath(dir_.path(), test->name, 1665014400000, ReportFileTypeEnum::csv);
  EXPECT_EQ(QFileInfo(path).path(), dir_.path());
  // The slash, the colon and both quotes of the name each become an underscore, so the name stays
  // one file in the chosen folder.
  EXPECT_TRUE(QFileInfo(path).fileName().startsWith(QStringLiteral("Line_1_ _test_-")));
  EXPECT_TRUE(path.endsWith(QStringLiteral(".csv")));

  std::vector<ResponseStatusModel> replies;
  exporter.request(path, test, ReportFileTypeEnum::csv,
                   [&](const ResponseStatusModel& s) { replies.push_back(s); });
  auto broken = std::make_shared<KavelTestModel>(*test);
  // The length says five and the lists hold two records, so this export fails while it is written.
  broken->length = 5;
  exporter.request(dir_.path() + QStringLiteral("/b.csv"), broken, ReportFileTypeEnum::csv,
                   [&](const ResponseStatusModel& s) { replies.push_back(s); });
  exporter.request(dir_.path() + QStringLiteral("/missing/c.xlsx"), test, ReportFileTypeEnum::excel,
                   [&](const ResponseStatusModel& s) { replies.push_back(s); });
  // Comes after two failures and must still be written. The replies are then checked by position,
  // so they have to come in the order of the requests.
  exporter.request(dir_.path() + QStringLiteral("/d.xlsx"), test, ReportFileTypeEnum::excel,
                   [&](const ResponseStatusModel& s) { replies.push_back(s); });
  ASSERT_TRUE(QTest::qWaitFor([&] { return replies.size() == 4; }, 10000));
  EXPECT_TRUE(replies[0].isSuccess());
  EXPECT_TRUE(replies[1].isFailed());
  EXPECT_FALSE(QFileInfo::exists(dir_.path() + QStringLiteral("/b.csv")));
  EXPECT_TRUE(replies[2].isFailed());
  EXPECT_TRUE(replies[3].isSuccess());
  EXPECT_TRUE(QFileInfo::exists(path));

  int picked = 0;
  // An empty answer is what the picker gives when the user chooses no folder.
  exporter.setFolderPicker([&]() -> std::optional<QString> {
    ++picked;
    return std::nullopt;
  });
  exporter.process(ReportFileTypeEnum::csv, test);
  EXPECT_EQ(picked, 1);
}

namespace {
// Keeps the snack bars with their details and lets alerts pass unrecorded.
struct SnackBars : NotificationSink {
  std::vector<std::pair<ResponseStatusModel, AppAlertModel>> shown;
  void alert(const ResponseStatusModel&, const AppAlertModel&) override {}
  void snackBar(const ResponseStatusModel& r, const AppAlertModel& d) override { shown.emplace_back(r, d); }
};
}  // namespace

TEST_F(KavelFolders, ExportTellsItsProgressAndWhereTheFileWent) {
  RawDataIsolateService exporter;
  std::vector<ExportProgressModel> events;
  auto listening = exporter.progress().listen([&](const ExportProgressModel& e) { events.push_back(e); });
  SnackBars snacks;
  // The sink is shared by the process and `snacks` lives in this test, so the earlier one is kept
  // here and put back at the end.
  NotificationSink* before = NotificationController::sink();
  NotificationController::setSink(&snacks);

  // Five thousand records a channel: progress comes while the records are written.
  KavelTestModel big = exportFixture();
  big.name = QStringLiteral("Line 1");
  big.length = 5000;
  for (auto* data : {&big.micData, &big.mireData}) {
    // Copied by value, because growing the list could move the record that a reference pointed to.
    const KavelChannelDataModel first = data->front();
    data->edit().resize(5000, first);
  }
  const auto test = std::make_shared<const KavelTestModel>(big);
  for (const ReportFileTypeEnum type : {ReportFileTypeEnum::csv, ReportFileTypeEnum::excel}) {
    SCOPED_TRACE(type.extension().toStdString());
    events.clear();
    snacks.shown.clear();
    bool replied = false;
    exporter.setFolderPicker([&]() -> std::optional<QString> { return dir_.path(); });
    exporter.process(type, test, [&](const ResponseStatusModel&) { replied = true; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return replied; }, 60000));
    // At least the start, one step in between and the end.
    ASSERT_GE(events.size(), 3u);
    const QString path = events.front().path;
    EXPECT_TRUE(path.endsWith(type.extension()));
    EXPECT_DOUBLE_EQ(events.front().fraction, 0.0);
    EXPECT_FALSE(events.front().finished);
    bool between = false;
    for (std::size_t i = 1; i < events.size(); ++i) {
      // Progress may stand still but not go back, and it belongs to one file throughout.
      EXPECT_GE(events[i].fraction, events[i - 1].fraction);
      EXPECT_EQ(events[i].path, path);
      between = between || (events[i].fraction > 0 && events[i].fraction < 1);
    }
    EXPECT_TRUE(between) << "no progress between start and end";
    EXPECT_TRUE(events.back().finished);
    EXPECT_TRUE(events.back().written);
    ASSERT_EQ(snacks.shown.size(), 1u);
    EXPECT_TRUE(snacks.shown[0].first.isSuccess());
    EXPECT_TRUE(snacks.shown[0].first.message.contains(QStringLiteral("File exported with success.")));
    EXPECT_TRUE(snacks.shown[0].first.message.contains(QDir::toNativeSeparators(path)));
    // The link leads to the folder that holds the file, not to the file itself.
    EXPECT_EQ(QUrl(snacks.shown[0].second.uri).toLocalFile(), QFileInfo(path).absolutePath());
  }

  // A file that cannot be written ends its progress unwritten.
  events.clear();
  bool replied = false;
  exporter.request(dir_.path() + QStringLiteral("/missing/x.csv"), test, ReportFileTypeEnum::csv,
                   [&](const ResponseStatusModel&) { replied = true; });
  ASSERT_TRUE(QTest::qWaitFor([&] { return replied; }, 60000));
  ASSERT_FALSE(events.empty());
  EXPECT_TRUE(events.back().finished);
  EXPECT_FALSE(events.back().written);
  NotificationController::setSink(before);
}

TEST_F(KavelFolders, ExporterReadsItsOwnCopyAndFailsAndLogsWhenNothingIsWritten) {
  RawDataIsolateService exporter;
  std::vector<ResponseStatusModel> replies;
  const auto reply = [&](const ResponseStatusModel& s) { replies.push_back(s); };
  std::vector<ResponseStatusModel> logged;
  // The connection ends with this object. It is declared after `logged`, so it goes first and no
  // late signal can reach a vector that is gone.
  QObject context;
  QObject::connect(ZorpException::streamException(), &ZorpExceptionStream::received, &context,
                   [&](const ResponseStatusModel& r) { logged.push_back(r); });

  // The chart screen's test, cut while the export runs.
  auto live = std::make_shared<KavelTestModel>(exportFixture());
  const QString path = dir_.path() + QStringLiteral("/live.csv");
  exporter.request(path, live, ReportFileTypeEnum::csv, reply);
  // A count of 1 shows that the exporter took a copy. The test is emptied right after, and the
  // file must still match a full export.
  EXPECT_EQ(live.use_count(), 1) << "the worker must not share the caller's test";
  live->micData.clear();
  live->mireData.clear();
  live->length = 0;

  auto other = std::make_shared<KavelTestModel>(exportFixture());
  // Another device type: the export fails without writing, and it does so even where the folder is
  // missing as well.
  other->deviceType = DeviceTypeEnum::fendra;
  exporter.request(dir_.path() + QStringLiteral("/other.csv"), other, ReportFileTypeEnum::csv, reply);
  exporter.request(dir_.path() + QStringLiteral("/missing/c.csv"), other, ReportFileTypeEnum::csv, reply);
  const auto kavel = std::make_shared<const KavelTestModel>(exportFixture());
  exporter.request(dir_.path() + QStringLiteral("/missing/d.csv"), kavel, ReportFileTypeEnum::csv, reply);
  exporter.request(dir_.path() + QStringLiteral("/missing/e.xlsx"), kavel, ReportFileTypeEnum::excel, reply);
  ASSERT_TRUE(QTest::qWaitFor([&] { return replies.size() == 5; }, 10000));

  ASSERT_TRUE(replies[0].isSuccess());
  const QString expected = dir_.path() + QStringLiteral("/expected.csv");
  ASSERT_TRUE(KavelTestAdapter::processCsvFromTest(exportFixture(), expected));
  EXPECT_EQ(readFile(path), readFile(expected));
  EXPECT_TRUE(replies[1].isFailed()) << "a test of another instrument writes no file";
  EXPECT_FALSE(QFileInfo::exists(dir_.path() + QStringLiteral("/other.csv")));
  for (int i = 2; i < 5; ++i) EXPECT_TRUE(replies[i].isFailed()) << i;
  // Lets the event loop deliver log messages that are still queued.
  QTest::qWait(0);
  // The two are d.csv and e.xlsx. The exports of the other instrument's test fail too but are not
  // logged.
  EXPECT_EQ(logged.size(), 2u) << "each failed write of a Kavel test is logged";
}

namespace {

// A test of `records` records a channel, each with other values, so that its exports take room.
KavelTestModel manyRecords(int records) {
  KavelTestModel big = exportFixture();
  big.name = QStringLiteral("Line 1");
  big.length = records;
  for (auto* data : {&big.micData, &big.mireData}) {
    const KavelChannelDataModel first = data->front();
    data->edit().resize(static_cast<std::size_t>(records), first);
    for (int i = 0; i < records; ++i) {
      auto& r = data->edit()[static_cast<std::size_t>(i)];
      r.index = i;
      // A different level in each record keeps the zipped spreadsheet from shrinking to almost
      // nothing, so it outgrows the 64 KiB disk as the CSV does.
      r.aSlow = 40.0 + i * 0.013;
    }
  }
  return big;
}

// Records alerts and snack bars apart, so that a test can tell failure from success. It installs
// itself when made and puts the earlier sink back when destroyed, also after an early return.
struct Alerts : NotificationSink {
  Alerts() : before(NotificationController::sink()) { NotificationController::setSink(this); }
  ~Alerts() override { NotificationController::setSink(before); }
  void alert(const ResponseStatusModel& r, const AppAlertModel&) override { alerts.push_back(r); }
  void snackBar(const ResponseStatusModel& r, const AppAlertModel&) override { messages.push_back(r); }
  NotificationSink* before;
  std::vector<ResponseStatusModel> alerts;
  std::vector<ResponseStatusModel> messages;
};

}  // namespace

// A full disk, a read-only folder and a folder gone since it was chosen: the export says which, in the
// user's language, and leaves no file. Where this process can mount a small file system the disk is
// really full and the folder really read-only (even for root); elsewhere the writer's seam fails the
// same system calls with the same error numbers.
TEST_F(KavelFolders, ExportFailuresSayWhyInTheUsersLanguageAndLeaveNoFile) {
  RawDataIsolateService exporter;
  Alerts told;
  const auto test = std::make_shared<const KavelTestModel>(manyRecords(20000));
  const QString full = dir_.path() + QStringLiteral("/full");
  const QString readOnly = dir_.path() + QStringLiteral("/read-only");
  // The two mounts last as long as these objects, so they stay in scope until the loop is over.
  const SmallFileSystem fullDisk(full, "size=64k");
  const SmallFileSystem readOnlyDisk(readOnly, "size=64k", MS_RDONLY);
  struct Case {
    const char* name;
    QString folder;
    int seamError;                   // 0: the system itself fails
    std::array<const char*, 3> why;  // en, br, es
  };
  // A seam error of 0 means that the system is left to fail by itself. The full and read-only rows
  // need the seam where nothing could be mounted; a missing folder fails anywhere.
  const Case cases[] = {
      {"disk full",
       full,
       fullDisk.mounted() ? 0 : ENOSPC,
       {"The disk is full", "O disco está cheio", "El disco está lleno"}},
      {"read-only",
       readOnly,
       readOnlyDisk.mounted() ? 0 : EROFS,
       {"it is read-only", "ela é somente leitura", "es de solo lectura"}},
      {"folder gone",
       dir_.path() + QStringLiteral("/gone"),
       0,
       {"was not found", "não foi encontrado", "No se encontró"}},
  };
  if (!fullDisk.mounted())
    std::cout << "[ NOTE ] no small file system (" << fullDisk.why().toStdString()
              << "): the writer's seam stands in for it\n";
  const std::pair<AppLocale, const char*> locales[] = {{AppLocale::en, "Failed to generate the file: "},
                                                       {AppLocale::br, "Falha ao gerar o arquivo: "},
                                                       {AppLocale::es, "Error al generar el archivo: "}};
  for (const Case& c : cases) {
    const int seam = c.seamError;
    const QString folder = c.folder;
    // Folder and error are captured by value, since the hook is kept beyond this statement and
    // shared by the process.
    FileWriter::setFault([seam, folder](const QString& path, FileWriter::Step step) {
      if (seam == 0 || !path.startsWith(folder)) return 0;
      // A full disk takes the file and then no more of it; a read-only folder does not take it.
      return seam == ENOSPC ? (step == FileWriter::Step::write ? seam : 0) : seam;
    });
    for (const ReportFileTypeEnum type : {ReportFileTypeEnum::csv, ReportFileTypeEnum::excel}) {
      for (std::size_t l = 0; l < 3; ++l) {
        SCOPED_TRACE(std::string(c.name) + " " + type.extension().toStdString() + " " + locales[l].second);
        // The message is put into words when it is read, so the locale is set before the export
        // and stays until the text has been compared.
        LocaleSettings::instance().setLocale(locales[l].first);
        told.alerts.clear();
        told.messages.clear();
        bool replied = false;
        exporter.setFolderPicker([&]() -> std::optional<QString> { return folder; });
        exporter.process(type, test, [&](const ResponseStatusModel&) { replied = true; });
        ASSERT_TRUE(QTest::qWaitFor([&] { return replied; }, 60000));
        EXPECT_TRUE(told.messages.empty()) << "no success";
        ASSERT_EQ(told.alerts.size(), 1u);
        EXPECT_TRUE(told.alerts[0].isFailed());
        const QString text = ZorpExceptionHelper::getMessage(told.alerts[0]);
        EXPECT_TRUE(text.startsWith(QString::fromUtf8(locales[l].second))) << text.toStdString();
        EXPECT_TRUE(text.contains(QString::fromUtf8(c.why[l]))) << text.toStdString();
        // Hidden files are listed as well, because a half-written file might carry a dotted name.
        EXPECT_EQ(QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                  QStringList())
            << "a failed export leaves no file";
      }
    }
  }
  FileWriter::setFault({});
  LocaleSettings::instance().setLocale(AppLocale::en);
  // The export must not make the missing folder in order to get its file written.
  EXPECT_FALSE(QFileInfo::exists(dir_.path() + QStringLiteral("/gone")));
}

// A damaged record's levels that are no finite number (NaN, +inf, -inf) are text cells, so that another
// program opens the whole spreadsheet: read back here by an independent reader.
TEST_F(KavelFolders, SpreadsheetWithNonFiniteLevelsOpensInAnotherReader) {
  const QString python = QStringLiteral("/usr/bin/python3");
  QProcess probe;
  probe.start(python, {QStringLiteral("-c"), QStringLiteral("import openpyxl")});
  if (!probe.waitForFinished(30000) || probe.exitStatus() != QProcess::NormalExit || probe.exitCode() != 0) {
    // Where CI is set the missing reader counts as a failure, so the check cannot drop out there
    // unnoticed.
    if (qEnvironmentVariableIsSet("CI")) FAIL() << "python3-openpyxl is missing (scripts/install-deps)";
    GTEST_SKIP() << "no /usr/bin/python3 with openpyxl here (scripts/install-deps installs python3-openpyxl)";
  }
  KavelTestModel t = exportFixture();
  const double inf = std::numeric_limits<double>::infinity();
  auto& mic = t.micData.edit();
  mic[0].aFast = std::nan("");
  mic[0].aSlow = inf;
  mic[0].aImpulse = -inf;
  // A NaN with its sign bit set; the sheet shows it as plain "NaN" like the other one.
  mic[1].lAeq = -std::nan("");
  mic[1].octaves[27] = inf;
  t.mireData.edit()[0].doseOne = -inf;
  const QString path = dir_.path() + QStringLiteral("/damaged.xlsx");
  ASSERT_TRUE(KavelTestAdapter::processExcelFromTest(t, path));

  // Every cell of the first sheet, a row a line, each cell as its type and value.
  QProcess reader;
  // Prints the type with the value, so that a number cell and a text cell that look alike can be
  // told apart.
  reader.start(python, {QStringLiteral("-c"), QStringLiteral(R"(
import sys, openpyxl
sheet = openpyxl.load_workbook(sys.argv[1]).worksheets[0]
for row in sheet.iter_rows():
    print("|".join("" if c.value is None else type(c.value).__name__ + ":" + repr(c.value) for c in row))
)"),
                        path});
  ASSERT_TRUE(reader.waitForFinished(60000));
  ASSERT_EQ(reader.exitCode(), 0) << reader.readAllStandardError().toStdString();
  const QStringList rows = QString::fromUtf8(reader.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
  ASSERT_EQ(rows.size(), 5) << "the titles and four records";
  // Rows and columns count from 1, as in the sheet. A column that is not there gives an empty
  // string and so fails the comparison without ending the program.
  const auto cell = [&](int row, int column) { return rows[row - 1].split('|').value(column - 1); };
  EXPECT_EQ(cell(1, 10), "str:'A Fast Level'");
  EXPECT_EQ(cell(2, 10), "str:'NaN'");
  EXPECT_EQ(cell(2, 11), "str:'Infinity'");
  EXPECT_EQ(cell(2, 12), "str:'-Infinity'");
  // Row 3 is the second mic record; column 23 is its LAeq and column 51 the last of the 28 bands.
  // Row 4 is the first mire record, with its first dose in column 19.
  EXPECT_EQ(cell(3, 23), "str:'NaN'");
  EXPECT_EQ(cell(3, 51), "str:'Infinity'");
  EXPECT_EQ(cell(4, 19), "str:'-Infinity'");
  // The finite numbers around them are numbers still, with every digit.
  EXPECT_EQ(cell(2, 2), "int:3724");
  EXPECT_EQ(cell(2, 16), "float:100.125");
  // The widened 45.1f needs 17 digits, 45.099998474121094; with 16 it would read back as a
  // different double.
  EXPECT_EQ(cell(4, 10), "float:" + QString::number(static_cast<double>(45.1f), 'g', 17));
}
