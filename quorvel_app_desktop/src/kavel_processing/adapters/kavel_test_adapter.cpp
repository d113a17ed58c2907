/*
 * Translates a test log between its file bytes and the test model. Decoding reads the header
 * first, because its channel flags and weightings decide what the single walk over the records
 * collects; the walk sorts the records by channel and gathers places, indices, levels and band
 * sums, from which the two record lists are made. Encoding goes the other way and hands header and
 * records piece by piece to a sink. The reading and writing functions use the same fixed offsets,
 * so a change in one needs the same change in its counterpart.
 */
#include "kavel_processing/adapters/kavel_test_adapter.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "date_time_helper.h"
#include "kavel_processing/adapters/le_bytes.h"
#include "kavel_processing/enums/kavel_enum_support.h"
#include "kavel_processing/helpers/memory_pages.h"
#include "kavel_processing/helpers/test_file_helper.h"
#include "kavel_processing/services/kavel_dosimeter_standard_service.h"

using namespace le_bytes;

namespace {

constexpr int kInfoBase = TestFileAdapter::kGeneralHeaderSize;  // offsets below are file offsets

// Copies the two calibrated channel sets into per-channel flags, so the sets must have been
// decoded before this runs.
void readCalibrationFlags(KavelTestModel& test) {
  auto& mic = test.generalInfo.micCalibration;
  auto& mire = test.generalInfo.mireCalibration;
  mic.isPreCalibrated = kavel_enums::hasMic(test.preCalibratedChannels);
  mire.isPreCalibrated = kavel_enums::hasMire(test.preCalibratedChannels);
  mic.isPosCalibrated = kavel_enums::hasMic(test.posCalibratedChannels);
  mire.isPosCalibrated = kavel_enums::hasMire(test.posCalibratedChannels);
}

// A float from the file may hold anything; only a finite value in range is converted.
std::int64_t roundHalfAway(double v) {
  constexpr double kLimit = 2147483647.0;
  // Clamping would let NaN through, and converting NaN to an integer is undefined. Infinities end
  // at the limits; 2.5 becomes 3 and -2.5 becomes -3.
  if (std::isnan(v)) return 0;
  return static_cast<std::int64_t>(std::round(std::clamp(v, -kLimit, kLimit)));
}

// The counterpart of channelsFromBits: both channels with bits 0 and 3 give 0x09.
std::uint8_t channelBits(ActiveChannelEnum set, int micBit, int mireBit) {
  std::uint8_t b = 0;
  if (kavel_enums::hasMic(set)) b |= static_cast<std::uint8_t>(1u << micBit);
  if (kavel_enums::hasMire(set)) b |= static_cast<std::uint8_t>(1u << mireBit);
  return b;
}

ActiveChannelEnum channelsFromBits(std::uint8_t flags, int micBit, int mireBit) {
  return kavel_enums::channelFromFlags((flags >> micBit) & 1u, (flags >> mireBit) & 1u);
}

// Each channel's band levels summed over its records, band by band in record order (the order the
// record list's own sum takes, so that both give the same doubles).
using BandSums = std::array<double, KavelChannelDataModel::kBandCount>;
// The nine weighted levels before the bands start at byte 11 and take four bytes each: 11 + 9 * 4
// = 47.
constexpr int kFirstBandByte = 47;

void addBandSumsPlain(const std::uint8_t* p, std::size_t n, BandSums* sums) {
  for (std::size_t i = 0; i < n; ++i, p += KavelTestAdapter::kRecordSize) {
    // Channel byte 1 means mire and any other value counts as mic. The AVX loop and the walk in
    // decodeLog must sort the same way, or the sums would not belong to the records in the lists.
    BandSums& s = sums[p[0] == 1 ? 1 : 0];
    float bands[KavelChannelDataModel::kBandCount];
    // The bands start at an odd offset, so they are copied out instead of being read in place as
    // floats.
    std::memcpy(bands, p + kFirstBandByte, sizeof bands);
    for (std::size_t b = 0; b < s.size(); ++b) s[b] += static_cast<double>(bands[b]);
  }
}

#if defined(__x86_64__)
// The same sums four bands at a time, both channels' in registers: the walk's cost, not twice it.
// Each lane adds exactly as the plain loop does.
__attribute__((target("avx"))) void addBandSumsAvx(const std::uint8_t* p, std::size_t n, BandSums* sums) {
  // Seven registers of four doubles hold exactly 28 bands; another band count would need other
  // loops.
  static_assert(KavelChannelDataModel::kBandCount == 28);
  __m256d mic[7];
  __m256d mire[7];
#pragma GCC unroll 7
  for (int k = 0; k < 7; ++k) {
    // Loading the sums reached so far lets a log be added up over several calls.
    mic[k] = _mm256_loadu_pd(sums[0].data() + 4 * k);
    mire[k] = _mm256_loadu_pd(sums[1].data() + 4 * k);
  }
  for (std::size_t i = 0; i < n; ++i, p += KavelTestAdapter::kRecordSize) {
    // The pointer serves only for address arithmetic and the unaligned loads; it must not be
    // dereferenced as a float.
    const auto* bands = reinterpret_cast<const float*>(p + kFirstBandByte);  // loadu: any alignment
    if (p[0] == 1) {
#pragma GCC unroll 7
      for (int k = 0; k < 7; ++k)
        mire[k] = _mm256_add_pd(mire[k], _mm256_cvtps_pd(_mm_loadu_ps(bands + 4 * k)));
    } else {
#pragma GCC unroll 7
      for (int k = 0; k < 7; ++k)
        mic[k] = _mm256_add_pd(mic[k], _mm256_cvtps_pd(_mm_loadu_ps(bands + 4 * k)));
    }
  }
#pragma GCC unroll 7
  for (int k = 0; k < 7; ++k) {
    _mm256_storeu_pd(sums[0].data() + 4 * k, mic[k]);
    _mm256_storeu_pd(sums[1].data() + 4 * k, mire[k]);
  }
}
#endif

void addBandSums(const std::uint8_t* p, std::size_t n, BandSums* sums) {
#if defined(__x86_64__)
  // Asked once and kept. The AVX function may run only on a processor that has these instructions,
  // as it would otherwise stop the program.
  static const bool avx = __builtin_cpu_supports("avx");
  if (avx) return addBandSumsAvx(p, n, sums);
#endif
  addBandSumsPlain(p, n, sums);
}

}  // namespace

// Reads a 17-byte block: ten bytes of name, then id, frequency weighting, time weighting,
// threshold, criterion, doubling rate and peak threshold in one byte each. A registered id takes
// the service's model and leaves the other bytes of the block unread; any other id builds a custom
// standard from them.
KavelStandardModel KavelTestAdapter::handleDosimeterStandard(const std::uint8_t* block) {
  const auto& service = KavelDosimeterStandardService::instance();
  const QString id = QString::number(u8(block, 10));
  if (service.checkIfRegisteredID(id)) return service.getFromId(id);
  KavelStandardModel custom;
  custom.id = id;
  custom.name = service.handleCustomTestName(TestFileAdapter::readText(block, 10));
  custom.frequencyWeight = kavel_enums::frequencyFromByte(u8(block, 11));
  custom.timeWeight = kavel_enums::timeFromByte(u8(block, 12));
  custom.threshold = u8(block, 13);
  custom.criterion = u8(block, 14);
  custom.doublingRate = u8(block, 15);
  custom.peakThreshold = u8(block, 16);
  // The combined weight is not stored in the block but derived from its two weightings; decodeLog
  // later chooses the level columns by it.
  custom.weight = kavel_enums::weightFrom(custom.timeWeight, custom.frequencyWeight);
  return custom;
}

void KavelTestAdapter::processDosimeterStandardToRawData(const KavelStandardModel& s, std::uint8_t* block) {
  TestFileAdapter::writeText(block, 10, s.name);
  // Only the low byte is kept, and an id that is not a number is written as 0. Ids read from a log
  // come from one byte and so fit.
  putU8(block, 10, static_cast<std::uint64_t>(s.id.toLongLong()) & 0xFF);
  putU8(block, 11, kavel_enums::frequencyByte(s.frequencyWeight));
  putU8(block, 12, kavel_enums::timeByte(s.timeWeight));
  putU8(block, 13, static_cast<std::uint64_t>(s.threshold) & 0xFF);
  putU8(block, 14, static_cast<std::uint64_t>(s.criterion) & 0xFF);
  putU8(block, 15, static_cast<std::uint64_t>(s.doublingRate) & 0xFF);
  putU8(block, 16, static_cast<std::uint64_t>(s.peakThreshold) & 0xFF);
}

KavelTestModel& KavelTestAdapter::processTestInfoFromHeader(std::span<const std::uint8_t> header,
                                                            KavelTestModel& test) {
  // The reads below use a bare pointer with fixed offsets, the last block ending before byte 272,
  // so the length must be settled first.
  if (header.size() < static_cast<std::size_t>(kHeaderSize))
    throw KavelFormatError("test log header shorter than 320 bytes");
  TestFileAdapter::processGeneralHeader(header, test);
  const std::uint8_t* p = header.data();
  const std::uint8_t flags = u8(p, 96);
  // Each set has its mire bit three above its mic bit: 0 and 3 for enabled, 1 and 4 for calibrated
  // before, 2 and 5 for calibrated after. A flag byte of 0x09 thus means both channels enabled and
  // neither calibrated.
  test.enabledChannels = channelsFromBits(flags, 0, 3);
  test.preCalibratedChannels = channelsFromBits(flags, 1, 4);
  test.posCalibratedChannels = channelsFromBits(flags, 2, 5);
  readCalibrationFlags(test);

  auto& rs = test.recordSettings;
  rs.isRecordEnabled = u8(p, 97) == 1;
  rs.frequencyWeight = kavel_enums::frequencyFromByte(u8(p, 98));
  rs.timeWeight = kavel_enums::timeFromByte(u8(p, 99));
  // The file holds this threshold as a float and the model as a whole number, unlike the one-byte
  // thresholds of the dosimeters.
  rs.threshold = roundHalfAway(f32(p, 100));

  auto& gi = test.generalInfo;
  gi.peakCountMic = {u32(p, 104), u32(p, 108), u32(p, 112)};
  gi.peakCountMire = {u32(p, 116), u32(p, 120), u32(p, 124)};
  gi.micCalibration.preCalibratedAt = DateTimeHelper::assertTimestamp(i64(p, 128));
  gi.mireCalibration.preCalibratedAt = DateTimeHelper::assertTimestamp(i64(p, 136));
  gi.micCalibration.posCalibratedAt = DateTimeHelper::assertTimestamp(i64(p, 144));
  gi.mireCalibration.posCalibratedAt = DateTimeHelper::assertTimestamp(i64(p, 152));
  gi.micCalibration.reference = kavel_enums::referenceFromValue(u8(p, 160));
  gi.mireCalibration.reference = kavel_enums::referenceFromValue(u8(p, 161));
  gi.micCalibration.offset = f32(p, 162);
  gi.mireCalibration.offset = f32(p, 166);
  // Six blocks lie end to end, 17 bytes apart: the three mic dosimeters from 170, then the three
  // mire ones from 221.
  gi.dosimeterMicOne.standard = handleDosimeterStandard(p + 170);
  gi.dosimeterMicTwo.standard = handleDosimeterStandard(p + 187);
  gi.dosimeterMicThree.standard = handleDosimeterStandard(p + 204);
  gi.dosimeterMireOne.standard = handleDosimeterStandard(p + 221);
  gi.dosimeterMireTwo.standard = handleDosimeterStandard(p + 238);
  gi.dosimeterMireThree.standard = handleDosimeterStandard(p + 255);
  return test;
}

// Packs the three sets into the flag byte at offset 96. With both channels enabled and only mic
// calibrated before the test, 0x09 and 0x02 give 0x0B.
std::uint8_t KavelTestAdapter::calculateChannelSettingsByte(ActiveChannelEnum enabled, ActiveChannelEnum pre,
                                                            ActiveChannelEnum pos) {
  return static_cast<std::uint8_t>(channelBits(enabled, 0, 3) | channelBits(pre, 1, 4) |
                                   channelBits(pos, 2, 5));
}

// Mirrors processTestInfoFromHeader, and encodeLog puts the result right behind the general
// header. Bytes without a field, such as 76 to 95 and those from 272 on, stay zero.
std::array<std::uint8_t, KavelTestAdapter::kHeaderSize - TestFileAdapter::kGeneralHeaderSize>
KavelTestAdapter::processTestInfoToRawData(const KavelTestModel& test) {
  std::array<std::uint8_t, kHeaderSize> header{};  // written at file offsets, returned from 32 on
  std::uint8_t* p = header.data();
  // When no number can be taken from the test's id, 0 is written.
  const auto number = TestFileHelper::getTestIdFromTestUniqueId(test.id.value_or(QString())).value_or(0);
  putU32(p, 32, static_cast<std::uint64_t>(number));
  TestFileAdapter::writeText(p + 36, 16, test.name);
  putU64(p, 52, static_cast<std::uint64_t>(test.createdAt));
  using std::chrono::duration_cast;
  using std::chrono::seconds;
  putU16(p, 60, static_cast<std::uint64_t>(duration_cast<seconds>(test.expectedDuration).count()));
  // Sixteen bits end at 65535 s, so a test of 70000 s is stored as 4464; decodeLog finds the
  // missing lap again from the last record index.
  putU16(p, 62, static_cast<std::uint64_t>(duration_cast<seconds>(test.duration).count()));
  putU16(p, 64, static_cast<std::uint64_t>(duration_cast<seconds>(test.delay).count()));
  putU64(p, 66, static_cast<std::uint64_t>(test.deviceCalibratedAt));
  putU16(p, 74, 185);
  putU8(p, 96,
        calculateChannelSettingsByte(test.enabledChannels, test.preCalibratedChannels,
                                     test.posCalibratedChannels));
  const auto& rs = test.recordSettings;
  putU8(p, 97, rs.isRecordEnabled ? 1 : 0);
  putU8(p, 98, kavel_enums::frequencyByte(rs.frequencyWeight));
  putU8(p, 99, kavel_enums::timeByte(rs.timeWeight));
  putF32(p, 100, static_cast<double>(rs.threshold));
  const auto& gi = test.generalInfo;
  putU32(p, 104, static_cast<std::uint64_t>(gi.peakCountMic.peaksDosOne));
  putU32(p, 108, static_cast<std::uint64_t>(gi.peakCountMic.peaksDosTwo));
  putU32(p, 112, static_cast<std::uint64_t>(gi.peakCountMic.peaksDosThree));
  putU32(p, 116, static_cast<std::uint64_t>(gi.peakCountMire.peaksDosOne));
  putU32(p, 120, static_cast<std::uint64_t>(gi.peakCountMire.peaksDosTwo));
  putU32(p, 124, static_cast<std::uint64_t>(gi.peakCountMire.peaksDosThree));
  putU64(p, 128, static_cast<std::uint64_t>(gi.micCalibration.preCalibratedAt));
  putU64(p, 136, static_cast<std::uint64_t>(gi.mireCalibration.preCalibratedAt));
  putU64(p, 144, static_cast<std::uint64_t>(gi.micCalibration.posCalibratedAt));
  putU64(p, 152, static_cast<std::uint64_t>(gi.mireCalibration.posCalibratedAt));
  putU8(p, 160, static_cast<std::uint64_t>(kavel_enums::referenceValue(gi.micCalibration.reference)));
  putU8(p, 161, static_cast<std::uint64_t>(kavel_enums::referenceValue(gi.mireCalibration.reference)));
  putF32(p, 162, gi.micCalibration.offset);
  putF32(p, 166, gi.mireCalibration.offset);
  processDosimeterStandardToRawData(gi.dosimeterMicOne.standard, p + 170);
  processDosimeterStandardToRawData(gi.dosimeterMicTwo.standard, p + 187);
  processDosimeterStandardToRawData(gi.dosimeterMicThree.standard, p + 204);
  processDosimeterStandardToRawData(gi.dosimeterMireOne.standard, p + 221);
  processDosimeterStandardToRawData(gi.dosimeterMireTwo.standard, p + 238);
  processDosimeterStandardToRawData(gi.dosimeterMireThree.standard, p + 255);
  std::array<std::uint8_t, kHeaderSize - kInfoBase> out{};
  std::memcpy(out.data(), header.data() + kInfoBase, out.size());
  return out;
}

void KavelTestAdapter::processChannelData(const std::uint8_t* r, KavelChannelDataModel& out) {
  KavelChannelDataModel::readLog(r, 0, out);
}

void KavelTestAdapter::processChannelDataToRawData(const KavelChannelDataModel& rec, std::uint8_t* r) {
  // encodeLog reuses its buffer, so without this a byte that no field writes would carry over from
  // an earlier record.
  std::memset(r, 0, kRecordSize);
  putU8(r, 0, rec.channel == ActiveChannelEnum::mire ? 1 : 0);
  // The index field is 16 bits wide and starts over after 65535; decodeLog notes these places as
  // laps.
  putU16(r, 1, static_cast<std::uint64_t>(rec.index));
  putU64(r, 3, static_cast<std::uint64_t>(rec.timestamp));
  putF32(r, 11, rec.aSlow);
  putF32(r, 15, rec.aFast);
  putF32(r, 19, rec.aImpulse);
  putF32(r, 23, rec.cSlow);
  putF32(r, 27, rec.cFast);
  putF32(r, 31, rec.cImpulse);
  putF32(r, 35, rec.zSlow);
  putF32(r, 39, rec.zFast);
  putF32(r, 43, rec.zImpulse);
  // The 28 bands fill bytes 47 to 158, directly before the first dose at 159.
  for (int b = 0; b < KavelChannelDataModel::kBandCount; ++b) putF32(r, 47 + 4 * b, rec.octaves[b]);
  putF32(r, 159, rec.doseOne);
  putF32(r, 163, rec.doseTwo);
  putF32(r, 167, rec.doseThree);
  putU32(r, 171, static_cast<std::uint64_t>(rec.peaksDosOne));
  putU32(r, 175, static_cast<std::uint64_t>(rec.peaksDosTwo));
  putU32(r, 179, static_cast<std::uint64_t>(rec.peaksDosThree));
  putU8(r, 183, static_cast<std::uint64_t>(rec.peakCountBitField));
  putU32(r, 184, static_cast<std::uint64_t>(rec.overloadDuration));
  putU64(r, 188, static_cast<std::uint64_t>(rec.overloadStartedAt));
  putF64(r, 196, rec.exposure);
  putF32(r, 204, rec.lAeq);
}

// Fills the test from a whole log. The span must have its final size from the start even when the
// bytes arrive through fill, which is called with the end offset needed next, counted from the
// start of the log. With an owner, the record lists go on reading from the caller's bytes, so the
// owner must keep them alive and they must not change afterwards.
void KavelTestAdapter::decodeLog(std::span<const std::uint8_t> log, KavelTestModel& test,
                                 std::shared_ptr<const void> owner, const LogFill& fill) {
  if (log.size() < static_cast<std::size_t>(kHeaderSize))
    throw KavelFormatError("test log shorter than its header");
  const std::size_t body = log.size() - kHeaderSize;
  if (body % kRecordSize != 0) throw KavelFormatError("test log ends inside a record");
  const std::size_t count = body / kRecordSize;
  // Places and lap positions are stored in 32 bits, so a larger count could not be represented.
  if (count > std::numeric_limits<std::uint32_t>::max()) throw KavelFormatError("test log too long");
  // Each piece is read, then walked while the processor's cache still holds it.
  constexpr std::size_t kPieceRecords = 2048;
  // This first request covers the header as well, so it must come before the header is parsed.
  if (fill) fill(std::min(log.size(), kHeaderSize + kPieceRecords * kRecordSize));
  processTestInfoFromHeader(log.first(kHeaderSize), test);
  if (!owner) {
    // Bytes the caller keeps only for this call: the records need their own copy to read from.
    auto block = memory_pages::takeBlock(log.size());
    std::memcpy(block->data(), log.data(), log.size());
    block->seal();
    // From here on the span means the copy, so that the pointers taken below refer to memory the
    // owner holds.
    log = {block->data(), log.size()};
    owner = std::move(block);
  }
  // Each channel's records are read from the log where they stand; the lists keep their places,
  // their 16-bit indices and where the index starts over (after 65535 s). Places and indices that
  // follow each other evenly (the usual log: channels taking turns, one second after another) are
  // kept as a rule; only a log that breaks the rule gets them listed one by one.
  KavelRecordList::LogSource sources[2];
  for (auto& source : sources) {
    // This pointer aims at the first record but shares ownership of the whole block, which
    // therefore lives as long as either channel's source needs it.
    source.records = std::shared_ptr<const std::uint8_t>(owner, log.data() + kHeaderSize);
    source.bytes = body;
  }
  // The levels that the results scan (each dosimeter's weighting, the recording's on mic) are taken
  // out in this same walk, so that the results need not read the log again.
  // Room for every record, of which only what is written becomes resident; the share a channel
  // usually has (half of a two-channel log) is mapped at once instead of a page fault every 4 KiB.
  const bool bothChannels = test.enabledChannels.hasMic() && test.enabledChannels.hasMire();
  const auto addColumn = [count, bothChannels](KavelRecordList::LogSource& source,
                                               WeightCombinationEnum weight) {
    for (const auto& c : source.levelColumns) {
      // Dosimeters of one channel with the same weighting share a column, so the walk copies that
      // level once per record.
      if (c.first == weight) return;
    }
    source.levelColumns.emplace_back(weight, std::vector<float>());
    auto& column = source.levelColumns.back().second;
    // With room for the full count the column is not reallocated during the walk, which would lose
    // the pages mapped in advance.
    column.reserve(count);
    memory_pages::prefault(column.data(), (bothChannels ? count / 2 : count) * sizeof(float));
  };
  {
    using Dos = KavelChartDosimetersEnum;
    // The weightings come from the header, so it must have been decoded by now.
    for (Dos d : {Dos::micOne, Dos::micTwo, Dos::micThree})
      addColumn(sources[0], test.generalInfo.dosimeter(d).standard.weight);
    for (Dos d : {Dos::mireOne, Dos::mireTwo, Dos::mireThree})
      addColumn(sources[1], test.generalInfo.dosimeter(d).standard.weight);
    if (test.recordSettings.isRecordEnabled)
      addColumn(sources[0],
                kavel_enums::weightFrom(test.recordSettings.timeWeight, test.recordSettings.frequencyWeight));
  }
  // The state of one channel during the walk. Here n counts the records of this channel alone,
  // while a place counts the records of both.
  struct Walk {
    KavelRecordList::LogSource* source;
    std::size_t n = 0;
    bool evenPlaces = true;
    bool evenIndices = true;
    // Stays -1 until the channel's first record, which therefore cannot be taken for a new lap.
    std::int64_t lastIndex = -1;
    std::vector<std::pair<std::vector<float>*, int>> columns;  // with the level's offset
  } walks[2];
  // Pointers to the columns are taken only now that all have been added, because a growing
  // levelColumns could move them.
  for (int c = 0; c < 2; ++c) {
    walks[c].source = &sources[c];
    for (auto& [weight, column] : sources[c].levelColumns)
      walks[c].columns.emplace_back(&column, KavelChannelDataModel::logLevelOffset(weight));
  }
  // The octave means' sums, so that no chart or report reads the records again for them.
  BandSums bands[2]{};
  const std::uint8_t* records = log.data() + kHeaderSize;
  for (std::size_t from = 0; from < count; from += kPieceRecords) {
    const std::size_t to = std::min(count, from + kPieceRecords);
    // The first piece is already there from the request before the header; each later one must be
    // filled before its records are read.
    if (fill && from > 0) fill(kHeaderSize + to * kRecordSize);
    const std::uint8_t* p = records + from * kRecordSize;
    for (std::size_t i = from; i < to; ++i, p += kRecordSize) {
      Walk& w = walks[p[0] == 1 ? 1 : 0];
      KavelRecordList::LogSource& source = *w.source;
      const auto index = static_cast<std::uint16_t>(u16(p, 1));
      // The first two records of a channel set its rule. When the channels take turns, mic gets
      // first place 0 and step 2, mire first place 1 and step 2.
      if (w.n == 0) {
        source.firstPlace = static_cast<std::uint32_t>(i);
        source.firstIndex = index;
      } else if (w.n == 1 && w.evenPlaces) {
        source.placeStep = static_cast<std::uint32_t>(i - source.firstPlace);
      }
      // The first place off the rule turns the rule into a list: with places 0, 2 and 5 the third
      // was expected at 4, so 0 and 2 are written out here and 5 is added below. From then on each
      // place is listed.
      if (w.evenPlaces && i != source.firstPlace + w.n * source.placeStep) {
        w.evenPlaces = false;
        source.at.reserve(count);
        for (std::size_t k = 0; k < w.n; ++k)
          source.at.push_back(static_cast<std::uint32_t>(source.firstPlace + k * source.placeStep));
      }
      if (!w.evenPlaces) source.at.push_back(static_cast<std::uint32_t>(i));
      // The expected index is cut to 16 bits, so 65535 followed by 0 still keeps the rule. A gap
      // or a repeated index breaks it, and the earlier indices are then listed from the rule.
      if (w.evenIndices && index != static_cast<std::uint16_t>(source.firstIndex + w.n)) {
        w.evenIndices = false;
        source.index.reserve(count);
        for (std::size_t k = 0; k < w.n; ++k)
          source.index.push_back(static_cast<std::uint16_t>(source.firstIndex + k));
      }
      if (!w.evenIndices) source.index.push_back(index);
      // Only a drop of more than 32768 counts as starting over: 65535 to 0 records a lap at this
      // position, while 10 to 8 is taken as disorder within the same lap.
      if (w.lastIndex >= 0 && index + 32768 < w.lastIndex)
        source.laps.push_back(static_cast<std::uint32_t>(w.n));
      w.lastIndex = index;
      // Each column gains one value per record of its channel, so a column's entry k belongs to
      // the channel's record k.
      for (const auto& [column, offset] : w.columns) {
        float v;
        std::memcpy(&v, p + offset, sizeof v);
        column->push_back(v);
      }
      ++w.n;
    }
    // The pieces are summed in order, and both channels' totals carry over from one to the next.
    addBandSums(records + from * kRecordSize, to - from, bands);
  }
  for (int c = 0; c < 2; ++c) {
    sources[c].count = walks[c].n;
    sources[c].bandSums = bands[c];
  }
  KavelRecordList::LogSource& mic = sources[0];
  KavelRecordList::LogSource& mire = sources[1];
  // The sources are moved into the lists and must not be used after this; the duration below reads
  // the lists.
  test.micData = KavelRecordList::fromLog(std::move(mic));
  test.mireData = KavelRecordList::fromLog(std::move(mire));
  // The header's duration is 16 bits wide too and wraps after 65535 s (a test of exactly 65536 s
  // reads 0). Add the whole laps that bring it nearest the last index of the channels the test
  // recorded; a header that is merely below that index is kept as it stands.
  {
    // Stays -1 when no enabled channel has records, and the header's duration is then left alone.
    std::int64_t lastIndex = -1;
    if (test.enabledChannels.hasMic() && !test.micData.empty())
      lastIndex = test.micData.index(test.micData.size() - 1);
    if (test.enabledChannels.hasMire() && !test.mireData.empty())
      lastIndex = std::max(lastIndex, test.mireData.index(test.mireData.size() - 1));
    // A header of 4464 s with a last index of 69999 differs by 65535, so one lap makes it 70000. A
    // header of 100 s with a last index of 200 is less than half a lap short and stays 100.
    auto secs = std::chrono::duration_cast<std::chrono::seconds>(test.duration).count();
    while (lastIndex - secs >= 32768) secs += 65536;
    test.duration = std::chrono::seconds(secs);
  }
}

// Collects the pieces of the streaming form in memory; its sink returns 0 each time and so does
// not stop the writing.
std::vector<std::uint8_t> KavelTestAdapter::encodeLog(const KavelTestModel& test) {
  std::vector<std::uint8_t> out;
  out.reserve(kHeaderSize + kRecordSize * (test.micData.size() + test.mireData.size()));
  encodeLog(test, [&out](const char* data, qint64 size) {
    out.insert(out.end(), reinterpret_cast<const std::uint8_t*>(data),
               reinterpret_cast<const std::uint8_t*>(data) + size);
    return 0;
  });
  return out;
}

// Writes the header, then all mic records, then all mire records, whatever order they had in a log
// read before. A nonzero answer from the sink ends the writing at once and is returned; 0 means
// that every piece was accepted.
int KavelTestAdapter::encodeLog(const KavelTestModel& test,
                                const std::function<int(const char*, qint64)>& sink) {
  constexpr std::size_t kPiece = 4096;  // records a piece
  // The one buffer serves the header and all records, so the sink must use or copy the bytes
  // before it returns.
  std::vector<std::uint8_t> piece(kPiece * kRecordSize);
  const auto general = TestFileAdapter::processGeneralHeaderToRawData(test);
  const auto info = processTestInfoToRawData(test);
  // The two header parts join without a gap, since the second begins at the file offset where the
  // first ends.
  std::memcpy(piece.data(), general.data(), general.size());
  std::memcpy(piece.data() + general.size(), info.data(), info.size());
  if (const int refused = sink(reinterpret_cast<const char*>(piece.data()), kHeaderSize)) return refused;
  for (const KavelRecordList* records : {&test.micData, &test.mireData}) {
    const std::size_t n = records->size();
    for (std::size_t from = 0; from < n; from += kPiece) {
      const std::size_t to = std::min(n, from + kPiece);
      std::uint8_t* p = piece.data();
      for (std::size_t i = from; i < to; ++i, p += kRecordSize) processChannelDataToRawData((*records)[i], p);
      // The size comes from how far p has moved, so the last piece may be shorter; an empty list
      // sends nothing.
      if (const int refused = sink(reinterpret_cast<const char*>(piece.data()), p - piece.data()))
        return refused;
    }
  }
  return 0;
}
