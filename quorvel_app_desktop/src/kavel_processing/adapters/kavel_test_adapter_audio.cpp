/*
 * Turns an audio index entry into a record, names that record's WAV file and builds a float WAV
 * header. Entry fields are read at fixed offsets without bounds checks, so the caller must supply
 * all 28 bytes. The file name uses the decoded id and start time, so changing either decoding
 * changes the name.
 */
#include <cmath>

#include "date_time_helper.h"
#include "kavel_processing/adapters/kavel_test_adapter.h"
#include "kavel_processing/adapters/le_bytes.h"

using namespace le_bytes;

KavelAudioRecordsLogModel KavelTestAdapter::processAudioRecordData(const KavelTestModel& test,
                                                                   const std::uint8_t* entry) {
  KavelAudioRecordsLogModel r;
  r.filePosition = AudioFilePositionEnum::fromByte(u8(entry, 1));
  // Ids start at 1: a stored 0 gives 1, and 65535 gives 65536.
  r.id = static_cast<std::int64_t>(u16(entry, 2)) + 1;
  r.startedAt = DateTimeHelper::assertTimestamp(i64(entry, 4));
  r.endedAt = DateTimeHelper::assertTimestamp(i64(entry, 12));
  const double lengthSeconds = static_cast<double>(r.endedAt - r.startedAt) / 1000.0;
  r.duration = std::chrono::seconds(static_cast<std::int64_t>(std::round(lengthSeconds)));
  const double atSeconds = static_cast<double>(r.startedAt - test.createdAt) / 1000.0;
  // Floor keeps the second already begun: a start 1700 ms after creation gives 1, while a length
  // of 1700 ms rounds to 2.
  r.time = std::chrono::seconds(static_cast<std::int64_t>(std::floor(atSeconds)));
  r.offsetStart = u32(entry, 20);
  r.offsetEnd = u32(entry, 24);
  return r;
}

QString KavelTestAdapter::audioRecordFileName(const KavelAudioRecordsLogModel& record) {
  return QStringLiteral("record-") + QString::number(record.id) + QLatin1Char('-') +
         DateTimeHelper::getDateAndTimeStringFromTimestamp(record.startedAt, DateTimeHelper::_dateTimeFormat,
                                                           /*isUtc=*/false, /*useDash=*/true) +
         QStringLiteral(".wav");
}

std::array<std::uint8_t, KavelTestAdapter::kWavHeaderSize> KavelTestAdapter::waveHeader(
    std::uint32_t sampleCount) {
  std::array<std::uint8_t, kWavHeaderSize> h{};
  std::uint8_t* p = h.data();
  const std::uint32_t dataSize = sampleCount * 4u;
  std::memcpy(p, "RIFF", 4);
  // The RIFF size leaves out the first 8 of the 44 header bytes: 10 samples give 40 data bytes and
  // 76 here.
  putU32(p, 4, 36u + dataSize);
  std::memcpy(p + 8, "WAVE", 4);
  std::memcpy(p + 12, "fmt ", 4);
  putU32(p, 16, 16);
  putU16(p, 20, 3);  // IEEE float
  putU16(p, 22, 1);
  putU32(p, 24, 44100);
  putU32(p, 28, 176400);
  putU16(p, 32, 4);
  putU16(p, 34, 32);
  std::memcpy(p + 36, "data", 4);
  putU32(p, 40, dataSize);
  return h;
}
