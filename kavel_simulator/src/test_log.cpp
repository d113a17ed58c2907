/*
 * Builds the files of a generated test in memory and reads the main header fields back out of a
 * log. DecodableTestFiles allocates a zero-filled log, lets header fill the fixed block at its
 * start, then has record fill one slot per second for one channel and after that for the other.
 * Bytes that neither writes stay zero. With audio it adds an index entry whose byte range must
 * agree with the sample file it describes. ReadTestLogHeader uses the same offsets as header, so a
 * change to one must be made in the other.
 */
#include "kavel_simulator/test_log.h"

#include <cmath>
#include <cstring>

#include "kavel_simulator/kavel3_instrument.h"

namespace kavel_sim {

namespace {

using Bytes = std::vector<uint8_t>;

// Block sizes in bytes. The writers below use fixed offsets without bounds checks: header writes
// up to byte 265 and record up to byte 207, so both stay inside their block.
constexpr size_t kHeaderSize = 320;
constexpr size_t kRecordSize = 224;
constexpr size_t kAudioIndexHeader = 32;
constexpr size_t kAudioEntrySize = 28;
constexpr uint32_t kSampleRate = 44100;
constexpr double kPi = 3.14159265358979323846;

// Stores the low byte first: 600 in two bytes becomes 0x58, 0x02. Bits beyond width are dropped,
// and width must not exceed 8.
void putLe(uint8_t* at, uint64_t v, int width) {
  for (int i = 0; i < width; ++i) at[i] = static_cast<uint8_t>(v >> (8 * i));
}

void putF32(uint8_t* at, float v) {
  uint32_t bits = 0;
  // Copying the bits avoids an aliasing cast, and writing bytewise through putLe allows the odd
  // offsets that record uses.
  std::memcpy(&bits, &v, 4);
  putLe(at, bits, 4);
}

void putF64(uint8_t* at, double v) {
  uint64_t bits = 0;
  std::memcpy(&bits, &v, 8);
  putLe(at, bits, 8);
}

uint64_t getLe(std::span<const uint8_t> p, size_t offset, int width) {
  uint64_t v = 0;
  // Each byte is widened before the shift, because shifting an int by 32 or more is undefined. The
  // caller must have checked that the span is long enough.
  for (int i = 0; i < width; ++i) v |= static_cast<uint64_t>(p[offset + static_cast<size_t>(i)]) << (8 * i);
  return v;
}

// The log's rule for its time fields: seconds become milliseconds, over-long values are cut to 14 digits.
int64_t logTime(int64_t raw) {
  constexpr int64_t kLast = 21459168000000;
  if (raw < 0) raw = -raw;
  if (raw == 0) return 0;
  // Below this bound the value counts as seconds: 1700000000 becomes 1700000000000, while
  // 1700000000000 itself passes through unchanged.
  if (raw < 99999999999) return raw * 1000;
  if (raw >= kLast) {
    // 1700000000000000 is cut to 17000000000000. A value that already has 14 digits survives the
    // cut whole and is then limited to kLast.
    const int64_t cut = std::stoll(std::to_string(raw).substr(0, 14));
    return std::min(cut, kLast);
  }
  return raw;
}

void header(uint8_t* h, const GeneratedTest& t) {
  h[0] = 0xA5;
  std::memcpy(h + 1, "ZQ9K", 4);
  h[5] = 0;  // header version
  h[6] = 0;  // kavel
  // Copies 12 bytes unconditionally, so the device id must supply at least that many.
  std::memcpy(h + 7, t.deviceId.data(), 12);
  h[19] = 3;
  h[20] = 1;
  h[21] = 0;
  putLe(h + 32, t.number, 4);
  // A name of 16 bytes or more fills the field without a terminator; a shorter one leaves zeros,
  // which the reader drops.
  for (size_t i = 0; i < 16 && i < t.name.size(); ++i) h[36 + i] = static_cast<uint8_t>(t.name[i]);
  putLe(h + 52, static_cast<uint64_t>(t.createdAtMs), 8);
  putLe(h + 60, t.seconds, 2);  // expected duration
  putLe(h + 62, t.seconds, 2);
  putLe(h + 64, 0, 2);  // start delay
  // 30 days earlier. The LL suffix matters: 2592000000 ms does not fit a 32-bit int.
  putLe(h + 66, static_cast<uint64_t>(t.createdAtMs - 86400000LL * 30), 8);
  putLe(h + 74, 185, 2);
  h[96] = 0x01 | 0x02 | 0x08 | 0x10;  // both channels enabled and pre-calibrated
  h[97] = t.withAudio ? 1 : 0;
  h[98] = 2;  // A
  h[99] = 1;  // fast
  putF32(h + 100, 80.0f);
  putLe(h + 128, static_cast<uint64_t>(t.createdAtMs - 60000), 8);
  putLe(h + 136, static_cast<uint64_t>(t.createdAtMs - 60000), 8);
  h[160] = 94;
  h[161] = 94;
  // Six dosimeters on built-in standards 1 to 3 (mic) and 1 to 3 (mire).
  for (int d = 0; d < 6; ++d) {
    uint8_t* block = h + 170 + 17 * d;
    // Gives 1, 2, 3 and again 1, 2, 3 over the six blocks.
    block[10] = static_cast<uint8_t>(1 + d % 3);
  }
}

void record(uint8_t* r, const GeneratedTest& t, bool mire, uint16_t second) {
  r[0] = mire ? 1 : 0;
  putLe(r + 1, second, 2);
  putLe(r + 3, static_cast<uint64_t>(t.createdAtMs) + uint64_t{second} * 1000, 8);
  // A slow swell with a short burst each minute; the other channel a few dB lower.
  const double base =
      72.0 + 6.0 * std::sin(second / 20.0) + (second % 60 == 30 ? 12.0 : 0.0) - (mire ? 4.0 : 0.0);
  // At second 30 base is about 90 for the first channel (72 + 6 + 12) and 86 for the other.
  const float levels[9] = {
      static_cast<float>(base),       static_cast<float>(base + 1.0), static_cast<float>(base + 3.0),
      static_cast<float>(base + 2.0), static_cast<float>(base + 3.0), static_cast<float>(base + 5.0),
      static_cast<float>(base + 4.0), static_cast<float>(base + 5.0), static_cast<float>(base + 7.0)};
  // The runs adjoin: nine floats fill bytes 11 to 46, the 28 that follow fill 47 to 158, and the
  // dose starts at 159.
  for (int i = 0; i < 9; ++i) putF32(r + 11 + 4 * i, levels[i]);
  for (int b = 0; b < 28; ++b)
    putF32(r + 47 + 4 * b, static_cast<float>(base - 10.0 + 8.0 * std::sin(b / 4.0)));
  // Reaches 100 after eight hours, or 28800 seconds; second 287 gives exactly 1.
  const double dose = 100.0 * (second + 1) / (8.0 * 3600.0);
  putF32(r + 159, static_cast<float>(dose));
  putF32(r + 163, static_cast<float>(dose * 0.8));
  putF32(r + 167, static_cast<float>(dose * 0.6));
  putLe(r + 171, second / 60, 4);
  putLe(r + 184, 0, 4);
  putF64(r + 196, 0.0001 * (second + 1));
  putF32(r + 204, static_cast<float>(base + 1.0));
}

Bytes samples(size_t count, double frequency, double amplitude) {
  Bytes out(count * 4);
  for (size_t i = 0; i < count; ++i) {
    putF32(out.data() + 4 * i,
           static_cast<float>(amplitude * std::sin(2.0 * kPi * frequency * i / kSampleRate)));
  }
  return out;
}

}  // namespace

std::vector<StoredFile> DecodableTestFiles(const GeneratedTest& t) {
  // One record per second for each of two channels: 10 seconds need 320 + 224 * 2 * 10 = 4800
  // bytes.
  Bytes log(kHeaderSize + kRecordSize * 2 * t.seconds, 0);
  header(log.data(), t);
  uint8_t* at = log.data() + kHeaderSize;
  for (int channel = 0; channel < 2; ++channel) {
    // The write position carries over between channels, so the second channel's records follow all
    // of the first's.
    for (uint16_t s = 0; s < t.seconds; ++s, at += kRecordSize) record(at, t, channel == 1, s);
  }
  // Without audio the other three files are still returned, but empty.
  if (!t.withAudio) return {{"TEST.LOG", log}, {"AUDIO.DIR", {}}, {"MIC0.BIN", {}}, {"MIC1.BIN", {}}};

  // One recording of one second, ten seconds into the test, taken from MIC0.BIN alone.
  const uint32_t start = 16;  // the first four samples are no part of a recording
  // Byte offsets, at 4 bytes per sample: the range runs from 16 to 176416, so the file below needs
  // 44104 samples.
  const uint32_t end = start + kSampleRate * 4;
  Bytes dir(kAudioIndexHeader + kAudioEntrySize, 0);
  uint8_t* e = dir.data() + kAudioIndexHeader;
  e[1] = 0;  // start only
  putLe(e + 2, 0, 2);
  // Half the duration keeps the start inside short tests: 6 seconds give a start at 3.
  const int64_t startedAt = t.createdAtMs + std::min<int64_t>(10, t.seconds / 2) * 1000;
  putLe(e + 4, static_cast<uint64_t>(startedAt), 8);
  putLe(e + 12, static_cast<uint64_t>(startedAt + 1000), 8);
  putLe(e + 20, start, 4);
  putLe(e + 24, end, 4);
  return {{"TEST.LOG", log},
          {"AUDIO.DIR", dir},
          {"MIC0.BIN", samples(end / 4, 440.0, 0.5)},
          {"MIC1.BIN", samples(1024, 220.0, 0.25)}};
}

std::optional<TestLogHeader> ReadTestLogHeader(std::span<const uint8_t> log) {
  // The size test must come first, because it covers every read that follows.
  if (log.size() < kHeaderSize || log[0] != 0xA5 || std::memcmp(log.data() + 1, "ZQ9K", 4) != 0)
    return std::nullopt;
  TestLogHeader h;
  h.number = static_cast<uint32_t>(getLe(log, 32, 4));
  // Zero bytes are dropped wherever they stand, as the program reads the name.
  for (size_t i = 36; i < 52; ++i) {
    if (log[i] != 0) h.name.push_back(static_cast<char>(log[i]));
  }
  h.createdAtMs = logTime(static_cast<int64_t>(getLe(log, 52, 8)));
  h.seconds = static_cast<uint16_t>(getLe(log, 62, 2));
  return h;
}

}  // namespace kavel_sim
