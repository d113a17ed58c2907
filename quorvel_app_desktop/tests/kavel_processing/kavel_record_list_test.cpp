#include <gtest/gtest.h>

#include <QSaveFile>
#include <QTemporaryDir>
#include <array>
#include <bit>
#include <cmath>
#include <limits>
#include <type_traits>

#include "kavel_log_fixture.h"
#include "kavel_processing/adapters/kavel_test_adapter.h"
#include "kavel_processing/services/kavel_test_decoder.h"

using namespace kavel_fixture;

namespace {

// A record handed out by a list cannot be changed in place, where the change would be lost.
static_assert(std::is_const_v<decltype(std::declval<const KavelRecordList&>()[0])>);
static_assert(std::is_const_v<decltype(*std::declval<const KavelRecordList&>().begin())>);

std::uint64_t bitsOf(double v) { return std::bit_cast<std::uint64_t>(v); }

// Every field, reals by their bits (payloads of not-a-number values and signs of zeros included).
void expectSameBits(const KavelChannelDataModel& a, const KavelChannelDataModel& b) {
  EXPECT_EQ(a.index, b.index);
  EXPECT_EQ(a.timestamp, b.timestamp);
  EXPECT_EQ(a.peaksDosOne, b.peaksDosOne);
  EXPECT_EQ(a.peaksDosTwo, b.peaksDosTwo);
  EXPECT_EQ(a.peaksDosThree, b.peaksDosThree);
  EXPECT_EQ(a.peakCountBitField, b.peakCountBitField);
  EXPECT_EQ(a.overloadStartedAt, b.overloadStartedAt);
  EXPECT_EQ(a.overloadDuration, b.overloadDuration);
  EXPECT_EQ(a.duration, b.duration);
  EXPECT_EQ(a.channel, b.channel);
  const double KavelChannelDataModel::*reals[] = {
      &KavelChannelDataModel::aFast,    &KavelChannelDataModel::aSlow,   &KavelChannelDataModel::aImpulse,
      &KavelChannelDataModel::cFast,    &KavelChannelDataModel::cSlow,   &KavelChannelDataModel::cImpulse,
      &KavelChannelDataModel::zFast,    &KavelChannelDataModel::zSlow,   &KavelChannelDataModel::zImpulse,
      &KavelChannelDataModel::doseOne,  &KavelChannelDataModel::doseTwo, &KavelChannelDataModel::doseThree,
      &KavelChannelDataModel::exposure, &KavelChannelDataModel::lAeq};
  for (std::size_t k = 0; k < std::size(reals); ++k)
    EXPECT_EQ(bitsOf(a.*reals[k]), bitsOf(b.*reals[k])) << "real " << k;
  for (std::size_t k = 0; k < a.octaves.size(); ++k)
    EXPECT_EQ(bitsOf(a.octaves[k]), bitsOf(b.octaves[k])) << "band " << k;
}

float floatOfBits(std::uint32_t bits) { return std::bit_cast<float>(bits); }

struct Expected {
  bool mire;
  std::int64_t index;  // unwrapped
};

// A log whose channels take turns unevenly, whose indices jump and wrap, and whose values are the
// awkward ones: not-a-number values with payloads, a negative zero, the smallest subnormal, an
// infinity, counters with the top bit set, a time stamp in seconds.
Bytes awkwardLog(std::vector<Expected>& expected) {
  Bytes h = header();
  h.u8(96, 0x09);
  struct Row {
    std::uint8_t channel;
    std::uint16_t index;
    std::int64_t unwrapped;
  };
  const Row rows[] = {{0, 65534, 65534}, {1, 7, 7},     {2, 65535, 65535}, {1, 8, 8},     {1, 10, 10},
                      {0, 0, 65536},     {0, 1, 65537}, {1, 65535, 65535}, {0, 3, 65539}, {1, 2, 65538}};
  int k = 0;
  for (const Row& row : rows) {
    Record r;
    r.channel = row.channel;
    r.index = row.index;
    r.timestamp = -5 - k;
    r.aSlow = floatOfBits(0x7FC00001u + static_cast<std::uint32_t>(k));  // quiet NaN, payload
    r.aFast = floatOfBits(0x7F800001u);                                  // signalling NaN bits
    r.aImpulse = -0.0f;
    r.cSlow = std::numeric_limits<float>::denorm_min();
    r.cFast = std::numeric_limits<float>::infinity();
    r.zImpulse = 100.1f + static_cast<float>(k);
    r.band = 0.1f * static_cast<float>(k + 1);
    r.doseOne = 1e-3f * static_cast<float>(k);
    r.peaksOne = 0xFFFFFFFFu;
    r.peaksThree = 0x80000000u;
    r.bitField = 0xA5;
    r.overloadDuration = 0xFFFFFFF0u;
    r.overloadStartedAt = 1700000000 + k;  // seconds: the time-stamp rule makes milliseconds
    r.exposure = std::bit_cast<double>(std::uint64_t{0x7FF8000000000123});
    r.lAeq = 85.123456f;
    h.append(record(r));
    expected.push_back({row.channel == 1, row.unwrapped});
    ++k;
  }
  return h;
}

// What the record decoder makes of each record of the log, with the list's unwrapped index.
std::vector<KavelChannelDataModel> oneByOne(const Bytes& log, const std::vector<Expected>& expected,
                                            bool mire) {
  std::vector<KavelChannelDataModel> out;
  for (std::size_t k = 0; k < expected.size(); ++k) {
    if (expected[k].mire != mire) continue;
    KavelChannelDataModel r;
    KavelTestAdapter::processChannelData(log.data().data() + 320 + k * 224, r);
    r.index = expected[k].index;
    r.duration = std::chrono::seconds(expected[k].index);
    out.push_back(r);
  }
  return out;
}

void expectListReads(const KavelRecordList& list, const std::vector<KavelChannelDataModel>& want) {
  ASSERT_EQ(list.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    SCOPED_TRACE(testing::Message() << "record " << i);
    expectSameBits(list[i], want[i]);
    EXPECT_EQ(list.index(i), want[i].index);
    EXPECT_EQ(list.duration(i), want[i].duration);
  }
  std::size_t i = 0;
  for (const auto& r : list) expectSameBits(r, want[i++]);
  for (const auto weight : {WeightCombinationEnum::aSlow, WeightCombinationEnum::aFast,
                            WeightCombinationEnum::zImpulse, WeightCombinationEnum::cFast}) {
    const std::vector<double> levels = list.levels(weight);
    ASSERT_EQ(levels.size(), want.size());
    for (std::size_t k = 0; k < want.size(); ++k) {
      EXPECT_EQ(bitsOf(levels[k]), bitsOf(want[k].level(weight)));
      EXPECT_EQ(bitsOf(list.level(k, weight)), bitsOf(want[k].level(weight)));
    }
  }
}

}  // namespace

// The lists read the log's bytes where they stand, mapped from the file or copied from the caller's
// bytes, and give every field exactly as the record decoder gives it; the first change turns a
// list into records of its own with the same values.
TEST(KavelRecordList, ReadsEveryFieldOfTheLogAsTheRecordDecoderDoes) {
  std::vector<Expected> expected;
  const Bytes bytes = awkwardLog(expected);
  const auto mic = oneByOne(bytes, expected, false);
  const auto mire = oneByOne(bytes, expected, true);
  ASSERT_EQ(mic.size(), 5u);
  ASSERT_EQ(mire.size(), 5u);

  QTemporaryDir dir;
  ASSERT_TRUE(writeFile(dir.path() + QStringLiteral("/TEST.LOG"), bytes.toByteArray()));
  KavelTestModel fromBytes;
  fromBytes.path = dir.path();
  KavelTestAdapter::decodeLog(bytes.data(), fromBytes);
  const KavelTestModel fromFile = KavelTestDecoder::decodeFolder(dir.path());
  for (const KavelTestModel* t : std::initializer_list<const KavelTestModel*>{&fromBytes, &fromFile}) {
    SCOPED_TRACE(t == &fromBytes ? "from bytes" : "from the file");
    EXPECT_TRUE(t->micData.readsLog());
    expectListReads(t->micData, mic);
    expectListReads(t->mireData, mire);
  }
  EXPECT_EQ(fromFile.micData.toVector().size(), mic.size());

  // Shortening keeps reading the log; a change makes the list's own records, the copy keeps the log.
  KavelTestModel copy = fromFile;
  copy.mireData.resize(3);
  EXPECT_TRUE(copy.mireData.readsLog());
  expectListReads(copy.mireData, {mire.begin(), mire.begin() + 3});
  copy.micData.edit()[1].doseTwo = 0.1;  // a double no float holds
  EXPECT_FALSE(copy.micData.readsLog());
  EXPECT_EQ(copy.micData[1].doseTwo, 0.1);
  std::vector<KavelChannelDataModel> changed = mic;
  changed[1].doseTwo = 0.1;
  expectListReads(copy.micData, changed);
  expectListReads(fromFile.micData, mic);
}

// Writers of a test folder replace the log by renaming a new file into place: a test decoded
// before keeps reading the bytes it was decoded from.
TEST(KavelRecordList, ADecodedTestKeepsItsRecordsWhenTheLogIsReplaced) {
  QTemporaryDir dir;
  const QString path = dir.path() + QStringLiteral("/TEST.LOG");
  const Bytes before = kavel_fixture::log(3000);
  ASSERT_TRUE(writeFile(path, before.toByteArray()));
  const KavelTestModel t = KavelTestDecoder::decodeFolder(dir.path());
  const std::vector<KavelChannelDataModel> records = t.micData.toVector();
  ASSERT_EQ(records.size(), 3000u);

  QSaveFile replace(path);
  ASSERT_TRUE(replace.open(QIODevice::WriteOnly));
  replace.write(kavel_fixture::log(10).toByteArray());
  ASSERT_TRUE(replace.commit());

  ASSERT_EQ(t.micData.size(), 3000u);
  for (std::size_t i = 0; i < records.size(); i += 997) expectSameBits(t.micData[i], records[i]);
  expectSameBits(t.micData.back(), records.back());
  EXPECT_EQ(KavelTestDecoder::decodeFolder(dir.path()).micData.size(), 10u);
}

// A cut list reads its records where they stand (the log's bytes) and gives, cut after cut, every
// record bit for bit as a list of its own records cut in place: the records from the span's end on
// take the time, index and totals the record at its start had, and a copy taken before keeps the
// records it had. Over a long even log and over the awkward one (indices that jump and wrap).
TEST(KavelRecordList, CutsReadTheRecordsAsACopyCutInPlaceHasThem) {
  std::vector<Expected> expected;
  const Bytes awkward = awkwardLog(expected);
  const Bytes even = kavel_fixture::log(3000);
  struct Source {
    const char* name;
    const Bytes* bytes;
    std::vector<std::pair<std::size_t, std::size_t>> spans;
  };
  const Source sources[] = {
      {"even", &even, {{100, 160}, {0, 40}, {2500, 2799}, {95, 105}, {5, 2580}, {0, 1}}},
      {"awkward", &awkward, {{1, 3}, {0, 1}}},
  };
  for (const Source& source : sources) {
    QTemporaryDir dir;
    ASSERT_TRUE(writeFile(dir.path() + QStringLiteral("/TEST.LOG"), source.bytes->toByteArray()));
    const KavelTestModel decoded = KavelTestDecoder::decodeFolder(dir.path());
    for (const KavelRecordList* channel : {&decoded.micData, &decoded.mireData}) {
      SCOPED_TRACE(std::string(source.name) + (channel == &decoded.micData ? " mic" : " mire"));
      const std::vector<KavelChannelDataModel> before = channel->toVector();
      const KavelRecordList taken = *channel;  // as the chart's unedited copy shares the records
      KavelRecordList cut = *channel;
      KavelRecordList own(channel->toVector());
      std::size_t cuts = 0;
      for (const auto& [start, end] : source.spans) {
        SCOPED_TRACE(testing::Message() << "cut " << start << " to " << end);
        cut.cutOut(start, end);
        own.cutOut(start, end);
        ++cuts;
        EXPECT_TRUE(cut.readsLog()) << "the records are not copied";
        EXPECT_EQ(cut.cutCount(), cuts);
        EXPECT_EQ(own.cutCount(), 0u) << "a list of its own changes in place";
        const std::vector<KavelChannelDataModel> want = own.toVector();
        expectListReads(cut, want);
        for (const auto weight : {WeightCombinationEnum::aSlow, WeightCombinationEnum::zImpulse}) {
          const auto levels = cut.levels(weight);
          ASSERT_EQ(levels.size(), want.size());
          for (std::size_t k = 0; k < want.size(); ++k) {
            EXPECT_EQ(bitsOf(levels[k]), bitsOf(want[k].level(weight)));
            EXPECT_EQ(bitsOf(cut.level(k, weight)), bitsOf(want[k].level(weight)));
          }
        }
        const auto sums = cut.bandSums(want.size(), KavelChannelDataModel::kBandCount);
        const auto ownSums = own.bandSums(want.size(), KavelChannelDataModel::kBandCount);
        for (std::size_t b = 0; b < sums.size(); ++b) EXPECT_EQ(bitsOf(sums[b]), bitsOf(ownSums[b])) << b;
        const auto all = cut.allDoses();
        const auto ownAll = own.allDoses();
        for (int n = 1; n <= 3; ++n) {
          const auto doses = cut.doses(n);
          const auto i = static_cast<std::size_t>(n - 1);
          ASSERT_EQ(doses.size(), want.size());
          ASSERT_EQ(all[i].size(), want.size());
          ASSERT_EQ(ownAll[i].size(), want.size());
          for (std::size_t k = 0; k < want.size(); ++k) {
            const double dose = n == 1 ? want[k].doseOne : n == 2 ? want[k].doseTwo : want[k].doseThree;
            EXPECT_EQ(bitsOf(doses[k]), bitsOf(dose));
            EXPECT_EQ(bitsOf(all[i][k]), bitsOf(dose)) << "one read of the three doses";
            EXPECT_EQ(bitsOf(ownAll[i][k]), bitsOf(dose));
          }
        }
        if (source.bytes == &even) {
          EXPECT_TRUE(cut == own);  // (the awkward values hold NaNs, equal to nothing)
        }
        if (want.size() < 3) break;
      }
      expectListReads(taken, before);
      expectListReads(*channel, before);
      // Shortening keeps the cuts; the first change makes the records the list's own, as they read.
      KavelRecordList shorter = cut;
      shorter.resize(cut.size() - 1);
      own.resize(own.size() - 1);
      expectListReads(shorter, own.toVector());
      EXPECT_TRUE(shorter.readsLog());
      shorter.edit();
      EXPECT_FALSE(shorter.readsLog());
      EXPECT_EQ(shorter.cutCount(), 0u);
      expectListReads(shorter, own.toVector());
    }
  }
}

// The decoder sums the band levels in its one walk over the log: the sums are those of the records
// read one by one, in record order, bit for bit, and a shortened list sums its own records.
TEST(KavelRecordList, TheDecodersBandSumsAreThoseOfTheRecords) {
  std::vector<Expected> expected;
  const Bytes bytes = awkwardLog(expected);
  QTemporaryDir dir;
  ASSERT_TRUE(writeFile(dir.path() + QStringLiteral("/TEST.LOG"), bytes.toByteArray()));
  const KavelTestModel decoded = KavelTestDecoder::decodeFolder(dir.path());
  for (const KavelRecordList* channel : {&decoded.micData, &decoded.mireData}) {
    for (const std::size_t count : {channel->size(), channel->size() - 2}) {
      std::array<double, KavelChannelDataModel::kBandCount> want{};
      for (std::size_t i = 0; i < count; ++i)
        for (std::size_t b = 0; b < want.size(); ++b) want[b] += (*channel)[i].octaves[b];
      KavelRecordList list = *channel;
      list.resize(count);
      for (const int bands : {8, 28}) {
        const auto sums = list.bandSums(count, bands);
        for (std::size_t b = 0; b < want.size(); ++b)
          EXPECT_EQ(bitsOf(sums[b]), bitsOf(static_cast<int>(b) < bands ? want[b] : 0.0)) << b;
      }
    }
  }
}
