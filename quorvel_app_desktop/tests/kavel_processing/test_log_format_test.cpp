/*
 * Checks the byte layout of a test log by building logs in memory, decoding them and comparing the
 * model, or the bytes encoded back from it, with values worked out by hand. A log is a 320-byte
 * header followed by 224-byte records; the tests take the fixture's header, patch fields by
 * offset, append records and pass the bytes to the adapter. Input that does not fit is refused
 * with an exception, replaced by a fallback or bounded, and the tests pin down which. The last two
 * tests read a header together with the data.json in the test's folder, because the update time
 * comes from there.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <sys/stat.h>

#include <functional>
#include <limits>
#include <vector>

#include "kavel_log_fixture.h"
#include "kavel_processing/adapters/kavel_test_adapter.h"
#include "kavel_processing/services/kavel_test_decoder.h"

using namespace kavel_fixture;

namespace {

// The path is set before decoding because the ids are taken from its folder names, not from the
// bytes. An exception from the adapter passes through, which the EXPECT_THROW checks rely on.
KavelTestModel decode(const Bytes& b, const QString& path = QStringLiteral("/x/KAVEL_A/42")) {
  KavelTestModel t;
  t.path = path;
  KavelTestAdapter::decodeLog(b.data(), t);
  return t;
}

}  // namespace

// A header with no records is not an error: processRawData gives back a model without even the
// path it was called with. From there on, the bytes after the header must divide into whole
// records.
TEST(TestLogFormat, LengthsDecideBetweenEmptyOneRecordAndFailure) {
  Bytes h = header();
  const KavelTestModel empty = KavelTestDecoder::processRawData(h.data(), QStringLiteral("/nowhere"));
  EXPECT_EQ(empty.length, 0);
  EXPECT_TRUE(empty.path.isEmpty());
  EXPECT_TRUE(empty.micData.empty());

  // 320 bytes of header and 224 of record make the 544 asserted below.
  Bytes one = header();
  one.append(record({}));
  ASSERT_EQ(one.size(), 544u);
  const KavelTestModel t = decode(one);
  ASSERT_EQ(t.micData.size(), 1u);
  EXPECT_TRUE(t.mireData.empty());

  // One byte at offset 544, just past the record, leaves 225 bytes after the header, which is no
  // whole number of records. The 100 bytes further down are too short even for a header.
  Bytes partial = one;
  partial.u8(544, 0);
  EXPECT_THROW(decode(partial), std::exception);
  EXPECT_THROW(decode(Bytes(100)), std::exception);
}

// Byte 6 holds the device type. An unlisted code such as 7 stops the decode, while 255 is a valid
// code for an unknown device, so the two must not be merged into one fallback.
TEST(TestLogFormat, DeviceTypeCodes) {
  Bytes h = header();
  h.append(record({}));
  h.u8(6, 7);
  EXPECT_THROW(decode(h), std::exception);
  h.u8(6, 255);
  EXPECT_EQ(decode(h).deviceType, DeviceTypeEnum::unknown);
  h.u8(6, 0);
  EXPECT_EQ(decode(h).deviceType, DeviceTypeEnum::kavel);
}

// The folder "42_3" gives the last two parts of the id, 42 and 3, and its parent gives the device.
// The duration stays at the header's 120 s although a single record follows, so it is not a count
// of records.
TEST(TestLogFormat, HeaderFieldsAndIdFromFolder) {
  Bytes h = header(120);
  h.append(record({}));
  const KavelTestModel t = decode(h, QStringLiteral("/root/Tests/KAVEL_0123456789ABCDEF01234567/42_3"));
  EXPECT_EQ(t.id.value_or(QString()), QStringLiteral("0123456789ABCDEF01234567:42:3"));
  EXPECT_EQ(t.deviceId.value_or(QString()), QString::fromLatin1(kDeviceId));
  EXPECT_EQ(t.headerVersion, 3);
  EXPECT_EQ(t.deviceVersion.getVersion(), QStringLiteral("2.7.1"));
  EXPECT_EQ(t.name, QStringLiteral("TEST"));
  EXPECT_EQ(t.createdAt, 1700000000000);
  EXPECT_EQ(t.expectedDuration, std::chrono::seconds(3600));
  EXPECT_EQ(t.duration, std::chrono::seconds(120));
  EXPECT_EQ(t.delay, std::chrono::seconds(5));
  EXPECT_EQ(t.logEntrySize, 224);
  EXPECT_EQ(t.generalInfo.peakCountMire.peaksDosThree, 15);
  EXPECT_EQ(t.generalInfo.mireCalibration.reference, CalibrationReferenceEnum::oneHundredFourteen);
  EXPECT_DOUBLE_EQ(t.generalInfo.mireCalibration.offset, -0.25);
  EXPECT_EQ(t.generalInfo.dosimeterMireTwo.standard.name, QStringLiteral("OSHA PEL"));
}

// Byte 96 packs the channel flags: bits 0 to 2 are enabled, pre-calibrated and post-calibrated for
// the mic, bits 3 to 5 the same for the mire. Codes with no meaning in the other fields fall back
// to a default instead of failing.
TEST(TestLogFormat, FlagsAndFallbacks) {
  struct Case {
    std::uint8_t flags;
    ActiveChannelEnum enabled, pre, pos;
    bool micPre, mirePos;
  };
  // 0xC8 | 0x02 sets bits 1, 3, 6 and 7: mic pre-calibrated, mire enabled, and two high bits that
  // must change nothing. 0x24 sets bits 2 and 5, so both channels are post-calibrated though
  // neither is enabled.
  const Case cases[] = {
      {0x3F, ActiveChannelEnum::micAndMire, ActiveChannelEnum::micAndMire, ActiveChannelEnum::micAndMire,
       true, true},
      {0x09, ActiveChannelEnum::micAndMire, ActiveChannelEnum::none, ActiveChannelEnum::none, false, false},
      {0xC8 | 0x02, ActiveChannelEnum::mire, ActiveChannelEnum::mic, ActiveChannelEnum::none, true, false},
      {0x24, ActiveChannelEnum::none, ActiveChannelEnum::none, ActiveChannelEnum::micAndMire, false, true},
  };
  for (const auto& c : cases) {
    Bytes h = header();
    h.u8(96, c.flags);
    const KavelTestModel t = decode(h);
    EXPECT_EQ(t.enabledChannels, c.enabled) << int(c.flags);
    EXPECT_EQ(t.preCalibratedChannels, c.pre) << int(c.flags);
    EXPECT_EQ(t.posCalibratedChannels, c.pos) << int(c.flags);
    EXPECT_EQ(t.generalInfo.micCalibration.isPreCalibrated, c.micPre) << int(c.flags);
    EXPECT_EQ(t.generalInfo.mireCalibration.isPosCalibrated, c.mirePos) << int(c.flags);
  }

  Bytes h = header();
  // Unlisted codes: 2 at byte 97 reads as recording off, and the weights and the reference take
  // their defaults. The record's channel 2 below counts as mic, so its data is kept.
  h.u8(97, 2).u8(98, 5).u8(99, 9).u8(160, 100);
  Record r;
  r.channel = 2;
  h.append(record(r));
  const KavelTestModel t = decode(h);
  EXPECT_FALSE(t.recordSettings.isRecordEnabled);
  EXPECT_EQ(t.recordSettings.frequencyWeight, FrequencyWeightEnum::aWeight);
  EXPECT_EQ(t.recordSettings.timeWeight, TimeWeightEnum::fast);
  EXPECT_EQ(t.generalInfo.micCalibration.reference, CalibrationReferenceEnum::ninetyFour);
  ASSERT_EQ(t.micData.size(), 1u);
  EXPECT_EQ(t.micData[0].channel, ActiveChannelEnum::mic);
}

// The two .5 cases tell this rule from its neighbours: rounding half to even would give 84 for
// 84.5, and adding 0.5 and flooring would give -84 for -84.5.
TEST(TestLogFormat, ThresholdRoundsHalfAwayFromZero) {
  const std::pair<float, std::int64_t> cases[] = {{84.5f, 85}, {84.4f, 84}, {-84.5f, -85}, {0.49f, 0}};
  for (const auto& [stored, expected] : cases) {
    Bytes h = header();
    h.f32(100, stored);
    EXPECT_EQ(decode(h).recordSettings.threshold, expected) << stored;
  }
}

// Converting NaN or an out-of-range float to an integer is undefined in C++, so the decoder has to
// bound the value first. The bounds are symmetric: the lower one is -2147483647, one above the
// 32-bit minimum.
TEST(TestLogFormat, ThresholdsThatAreNoNumberOrOutOfRangeAreBoundedNotCast) {
  const float inf = std::numeric_limits<float>::infinity();
  const std::pair<float, std::int64_t> cases[] = {{std::numeric_limits<float>::quiet_NaN(), 0},
                                                  {inf, 2147483647},
                                                  {-inf, -2147483647},
                                                  {1e30f, 2147483647},
                                                  {-3e38f, -2147483647}};
  for (const auto& [stored, expected] : cases) {
    Bytes h = header();
    h.f32(100, stored);
    EXPECT_EQ(decode(h).recordSettings.threshold, expected) << stored;
  }
}

namespace {

// 0, 1, ..., n - 1
std::vector<int> upTo(int n) {
  std::vector<int> out(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) out[static_cast<std::size_t>(i)] = i;
  return out;
}

// The 16-bit indexes a channel stores for the given seconds, sampled: its first second, steps of
// 30000 s (each under half a lap) and its last second.
std::vector<int> sampled(int lastSecond) {
  std::vector<int> out;
  // The strict bound keeps the last second from being listed twice when it is a multiple of 30000.
  // For 70000 the list is 0, 30000, 60000, 70000.
  for (int s = 0; s < lastSecond; s += 30000) out.push_back(s);
  out.push_back(lastSecond);
  return out;
}

}  // namespace

// The header keeps the duration modulo 65,536, and the records of the enabled channels tell how
// many laps to add back. Anything less than a lap is left as the header says, even when the
// records run longer, and a disabled channel's records add nothing.
TEST(TestLogFormat, TheHeaderDurationGainsOnlyWholeLapsFromTheRecordedChannels) {
  // {header duration (16 bits), channel flags, mic seconds, mire seconds, expected duration}
  struct Case {
    const char* name;
    std::int64_t seconds;  // stored as its low 16 bits
    std::uint8_t flags;
    std::vector<int> mic, mire;
    std::int64_t expected;
  };
  // In the 65,536 s case the step from 1 to 65534 goes forward, so it is a gap and not a wrap, and
  // the last index stays 65535. The header's 0 still gains one lap there, while a 0 over ten
  // records stays 0.
  const Case cases[] = {
      {"consistent header", 3, 0x01, {0, 1, 2}, {}, 3},
      {"header just below the last index", 1, 0x01, {0, 1, 2}, {}, 1},
      {"half-hour header over an hour of records", 1800, 0x01, upTo(3600), {}, 1800},
      {"zero header over ten records", 0, 0x01, upTo(10), {}, 0},
      {"mire only, mic records run on", 600, 0x08, upTo(700), upTo(601), 600},
      {"mire only, mic records a lap on", 600, 0x08, sampled(66000), upTo(601), 600},
      {"mic only, mire records a lap on", 5, 0x01, upTo(6), sampled(70000), 5},
      {"exactly 65,536 s: the header wrapped, no index did", 65536, 0x01, {0, 1, 65534, 65535}, {}, 65536},
      {"two laps", 131072, 0x01, sampled(131071), {}, 131072},
      {"24 h on both channels", 86400, 0x09, sampled(86399), sampled(86399), 86400},
      {"48 h on mire", 172800, 0x08, {}, sampled(172799), 172800},
  };
  for (const auto& c : cases) {
    // 86400 is stored as 20864, and 65536 and 131072 are both stored as 0; only the records can
    // tell those two apart.
    Bytes h = header(static_cast<std::uint16_t>(c.seconds & 0xFFFF));
    h.u8(96, c.flags);
    for (int ch = 0; ch < 2; ++ch) {
      for (int s : ch == 0 ? c.mic : c.mire) {
        Record r;
        r.channel = static_cast<std::uint8_t>(ch);
        r.index = static_cast<std::uint16_t>(s & 0xFFFF);
        h.append(record(r));
      }
    }
    const KavelTestModel t = decode(h);
    EXPECT_EQ(t.duration, std::chrono::seconds(c.expected)) << c.name;
    // The mic's records are checked when there are some, otherwise the mire's. The expected index
    // is the full second, not the 16 bits stored.
    const auto& last = c.mic.empty() ? c.mire : c.mic;
    ASSERT_FALSE((c.mic.empty() ? t.mireData : t.micData).empty()) << c.name;
    EXPECT_EQ((c.mic.empty() ? t.mireData : t.micData).back().index, last.back())
        << c.name << ": unwrapped index";
  }
}

// A zero byte inside a text is skipped and does not end it. A time stored in seconds becomes
// milliseconds, a negative one loses its sign, and 0 stays 0.
TEST(TestLogFormat, TextsDropZeroBytesAndTimesFollowTheTimestampRule) {
  Bytes h = header();
  for (int i = 0; i < 16; ++i) h.u8(36 + i, 0);
  h.text(36, "AB").u8(38, 0).text(39, "CD");
  h.i64(52, 1700000000);      // seconds
  h.i64(66, -1690000000000);  // negative
  h.i64(128, 0);
  Record r;
  r.overloadStartedAt = 1700000005;
  r.timestamp = 1700000005;  // record time stamps stay raw
  h.append(record(r));
  const KavelTestModel t = decode(h);
  EXPECT_EQ(t.name, QStringLiteral("ABCD"));
  EXPECT_EQ(t.createdAt, 1700000000000);
  EXPECT_EQ(t.deviceCalibratedAt, 1690000000000);
  EXPECT_EQ(t.generalInfo.micCalibration.preCalibratedAt, 0);
  EXPECT_EQ(t.micData[0].overloadStartedAt, 1700000005000);
  EXPECT_EQ(t.micData[0].timestamp, 1700000005);

  // Encoding writes the normalised time, so a log that held seconds at offset 52 holds
  // milliseconds after one round trip.
  const auto out = KavelTestAdapter::encodeLog(t);
  std::int64_t created;
  std::memcpy(&created, out.data() + 52, 8);
  EXPECT_EQ(created, 1700000000000);
}

// A standard takes 17 bytes: a 10-byte name, then the id, frequency weight, time weight,
// threshold, criterion, doubling rate and peak threshold, one byte each. A built-in id makes the
// stored name and values irrelevant: id 3 is read as "EU Dir" with criterion 87, not as "XYZ" with
// 2.
TEST(TestLogFormat, StandardBlocks) {
  Bytes h = header();
  customStandard(h, 170, "XYZ", 3, 0, 0, 1, 2, 3, 4);         // built-in id wins
  customStandard(h, 187, "MY STD", 0, 1, 2, 75, 88, 4, 120);  // custom
  customStandard(h, 204, "OSHA", 200, 9, 9, 80, 90, 5, 115);  // custom, fallbacks, name in two built-ins
  const KavelTestModel t = decode(h);
  const auto& s1 = t.generalInfo.dosimeterMicOne.standard;
  EXPECT_EQ(s1.id, QStringLiteral("3"));
  EXPECT_EQ(s1.name, QStringLiteral("EU Dir"));
  EXPECT_EQ(s1.criterion, 87);
  EXPECT_EQ(s1.weight, WeightCombinationEnum::aImpulse);

  const auto& s2 = t.generalInfo.dosimeterMicTwo.standard;
  EXPECT_EQ(s2.id, QStringLiteral("0"));
  EXPECT_EQ(s2.name, QStringLiteral("MY STD"));
  EXPECT_EQ(s2.frequencyWeight, FrequencyWeightEnum::cWeight);
  EXPECT_EQ(s2.timeWeight, TimeWeightEnum::slow);
  EXPECT_EQ(s2.weight, WeightCombinationEnum::cSlow);
  EXPECT_EQ(s2.threshold, 75);
  EXPECT_EQ(s2.criterion, 88);
  EXPECT_EQ(s2.doublingRate, 4);
  EXPECT_EQ(s2.peakThreshold, 120);

  const auto& s3 = t.generalInfo.dosimeterMicThree.standard;
  EXPECT_EQ(s3.id, QStringLiteral("200"));
  EXPECT_EQ(s3.name, QStringLiteral("OSHA_2"));
  EXPECT_EQ(s3.weight, WeightCombinationEnum::aFast);

  // Written back: the custom name is fitted to its 10 bytes and nothing after it moves.
  KavelTestModel copy = t;
  // The "_12" suffix survives the fitting, so the first 7 characters and those 3 fill the field.
  // The id at +10 and the criterion at +14 are checked because a longer write would run over them.
  copy.generalInfo.dosimeterMicTwo.standard.name = QStringLiteral("A VERY LONG NAME_12");
  const auto out = KavelTestAdapter::encodeLog(copy);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(out.data() + 187), 10), "A VERY _12");
  EXPECT_EQ(out[187 + 10], 0);
  EXPECT_EQ(out[187 + 14], 88);
}

// The input mixes the two channels' records, sets reserved bytes and uses values that decoding
// normalises. The expected bytes are built separately from a fresh fixture header, so a change in
// what the encoder writes shows up at its offset.
TEST(TestLogFormat, WriteBackDiffersOnlyWhereTheFormatSays) {
  Bytes h = header(2);
  h.u8(96, 0x09 | 0xC0 | 0x02);               // bits 6 and 7 set
  h.u8(25, 0x55).u8(80, 0x66).u8(300, 0x77);  // reserved ranges
  h.f32(100, 84.6f);
  h.i64(52, 1700000000);  // seconds
  customStandard(h, 221, "JUNK", 1, 0, 0, 1, 1, 1, 1);
  Record mire0;
  mire0.channel = 1;
  mire0.index = 0;
  Record mic0;
  // Channel 2 is read as mic and must be written back as 0, while the bit field 0x5A must come
  // back unchanged.
  mic0.channel = 2;
  mic0.index = 0;
  mic0.bitField = 0x5A;
  Record mic1 = mic0;
  mic1.channel = 0;
  mic1.index = 1;
  mic1.overloadStartedAt = 1700000001;
  Bytes rmic1 = record(mic1);
  rmic1.u8(215, 0x11);  // reserved in a record
  Record mire1 = mire0;
  mire1.index = 1;
  Bytes in = h;
  in.append(record(mire0)).append(record(mic0)).append(rmic1).append(record(mire1));

  const KavelTestModel t = decode(in);
  const auto out = KavelTestAdapter::encodeLog(t);
  ASSERT_EQ(out.size(), in.size());

  // Fresh header bytes stand where the input had its reserved values, since those are not carried
  // over. Flag bits 6 and 7 are gone, 84.6 has become 85 and the seconds have become milliseconds.
  Bytes expected = header(2);
  expected.u8(5, 0).u16(74, 185).u8(96, 0x09 | 0x02).f32(100, 85.0f).i64(52, 1700000000000);
  // The built-in standard block is rewritten from the built-in values.
  for (int i = 0; i < 17; ++i) expected.u8(221 + i, 0);
  expected.text(221, "NR 15")
      .u8(231, 1)
      .u8(232, 2)
      .u8(233, 2)
      .u8(234, 80)
      .u8(235, 85)
      .u8(236, 5)
      .u8(237, 115);
  // Block 3, at 170 + 17 * 3 = 221, was filled in just above. In the others the id byte at +10 is
  // left as the fixture wrote it; the name and the six values after the id are set.
  for (int d = 0; d < 6; ++d) {
    if (d == 3) continue;
    static const char* names[] = {"NR 15", "NHO 01", "EU Dir", "NIOSH", "OSHA PEL", "OSHA HC"};
    static const std::uint8_t v[6][6] = {{2, 2, 80, 85, 5, 115}, {2, 2, 80, 85, 3, 115},
                                         {2, 0, 80, 87, 3, 115}, {2, 2, 80, 85, 3, 115},
                                         {2, 2, 90, 90, 5, 115}, {2, 2, 80, 90, 5, 115}};
    const std::size_t at = 170 + 17 * d;
    expected.text(at, names[d]);
    for (int k = 0; k < 6; ++k) expected.u8(at + 11 + k, v[d][k]);
  }
  Record mic0Out = mic0;
  mic0Out.channel = 0;
  Record mic1Out = mic1;
  mic1Out.overloadStartedAt = 1700000001000;
  // The encoder groups by channel: the input order mire, mic, mic, mire comes out as both mic
  // records, then both mire records.
  expected.append(record(mic0Out)).append(record(mic1Out)).append(record(mire0)).append(record(mire1));
  for (std::size_t i = 0; i < out.size(); ++i) {
    ASSERT_EQ(out[i], expected.data()[i]) << "offset " << i;
  }
}

// The stored indexes are 65534, 65535, 0 and 1. The drop to 0 marks a new lap, so the last two
// become 65536 and 65537, and the header's 2 becomes 65538.
TEST(TestLogFormat, SixteenBitIndexWrapsAreUnwrapped) {
  Bytes h = header(static_cast<std::uint16_t>(65538 & 0xFFFF));
  h.u8(96, 0x01);
  for (int s : {65534, 65535, 65536, 65537}) {
    Record r;
    r.index = static_cast<std::uint16_t>(s & 0xFFFF);
    h.append(record(r));
  }
  const KavelTestModel t = decode(h);
  ASSERT_EQ(t.micData.size(), 4u);
  EXPECT_EQ(t.micData[2].index, 65536);
  EXPECT_EQ(t.micData[3].duration, std::chrono::seconds(65537));
  EXPECT_EQ(t.duration, std::chrono::seconds(65538));
}

// "ABCDEFGHIJKLMNOP (12)" keeps its 5-byte suffix and the first 11 letters, 16 bytes in all.
// Without a suffix the text is simply cut, and a short one is padded with zeros.
TEST(TestLogFormat, LongNamesAreFittedKeepingTheCopySuffix) {
  const std::pair<QString, std::string> cases[] = {
      {QStringLiteral("ABCDEFGHIJKLMNOP (12)"), "ABCDEFGHIJK (12)"},
      {QStringLiteral("ABCDEFGHIJKLMNOPQRS"), "ABCDEFGHIJKLMNOP"},
      {QStringLiteral("SHORT (1)"), std::string("SHORT (1)\0\0\0\0\0\0\0", 16)},
  };
  for (const auto& [name, bytes] : cases) {
    std::uint8_t field[17] = {};
    // A guard byte just past the field: a full field gets no terminating zero, and a write of one
    // would show here.
    field[16] = 0xEE;
    TestFileAdapter::writeText(field, 16, name);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(field), 16), bytes);
    EXPECT_EQ(field[16], 0xEE);
  }
}

TEST(TestLogFormat, UpdatedAtComesFromDataJson) {
  QTemporaryDir dir;
  const QString folder = dir.path() + QStringLiteral("/KAVEL_0123456789ABCDEF01234567/42");
  QDir().mkpath(folder);
  ASSERT_TRUE(writeFile(folder + QStringLiteral("/data.json"), R"({"updatedAt": 1800000000000})"));
  Bytes h = header();
  TestModel t;
  // processGeneralHeader looks for data.json under this path, so it must be set before the call. A
  // folder name without a suffix, "42", gives 0 as the last part of the id.
  t.path = folder;
  TestFileAdapter::processGeneralHeader(h.data(), t);
  EXPECT_EQ(t.updatedAt, 1800000000000);
  EXPECT_EQ(t.id.value_or(QString()), QString::fromLatin1(kDeviceId) + QStringLiteral(":42:0"));
}

// A huge data.json (a valid object padded to 100 MB) is skipped unread, and the test is listed without
// its notes; a FIFO in its place is skipped without waiting for a writer.
TEST(TestLogFormat, AHugeOrOddDataJsonIsSkippedUnread) {
  struct Row {
    const char* name;
    std::function<bool(const QString& file)> plant;
  };
  // The big file carries a valid updatedAt, so reading it would change the result and be noticed.
  // Opening a FIFO for reading normally blocks until a writer comes, so a decoder that tried would
  // hang here.
  const std::vector<Row> rows{
      {"100 MB",
       [](const QString& file) {
         QFile out(file);
         if (!out.open(QIODevice::WriteOnly)) return false;
         out.write(R"({"updatedAt": 1800000000000, "pad": ")");
         const QByteArray chunk(1024 * 1024, 'x');
         for (int i = 0; i < 100; ++i) out.write(chunk);
         return out.write("\"}") == 2;
       }},
      {"a FIFO",
       [](const QString& file) { return ::mkfifo(QFile::encodeName(file).constData(), 0600) == 0; }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    QTemporaryDir dir;
    const QString folder = dir.path() + QStringLiteral("/KAVEL_0123456789ABCDEF01234567/42");
    QDir().mkpath(folder);
    ASSERT_TRUE(row.plant(folder + QStringLiteral("/data.json")));
    Bytes h = header();
    TestModel t;
    t.path = folder;
    TestFileAdapter::processGeneralHeader(h.data(), t);
    // The update time keeps the model's default, while the id, which needs only the path, is still
    // filled in.
    EXPECT_EQ(t.updatedAt, TestModel{}.updatedAt);
    EXPECT_EQ(t.id.value_or(QString()), QString::fromLatin1(kDeviceId) + QStringLiteral(":42:0"));
  }
}
