/*
 * Builds binary log images by writing values at fixed byte offsets, so the tests have input that
 * does not depend on the reader they check. A chainable byte buffer underlies everything: one
 * function fills the 320-byte header, another a 224-byte record, and the log builder appends one
 * record per second and enabled channel behind the header. Custom standards are patched into a
 * finished header afterwards. Multi-byte values are copied in the byte order of the machine
 * running the tests.
 */
#pragma once

// Writes test logs, audio indexes and sample files field by field, independently of the codecs
// under test.

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>

namespace kavel_fixture {

class Bytes {
 public:
  explicit Bytes(std::size_t size = 0) : data_(size, 0) {}
  std::vector<std::uint8_t>& data() { return data_; }
  const std::vector<std::uint8_t>& data() const { return data_; }
  std::size_t size() const { return data_.size(); }

  // Grows the buffer with zeros when the value would end past it, so gaps read as 0 and fields can
  // be written in any order. The memcpy matters because many offsets are unaligned, such as an i64
  // at 3.
  template <typename T>
  Bytes& put(std::size_t at, T value) {
    if (at + sizeof(T) > data_.size()) data_.resize(at + sizeof(T), 0);
    std::memcpy(data_.data() + at, &value, sizeof(T));
    return *this;
  }
  Bytes& u8(std::size_t at, std::uint8_t v) { return put(at, v); }
  Bytes& u16(std::size_t at, std::uint16_t v) { return put(at, v); }
  Bytes& u32(std::size_t at, std::uint32_t v) { return put(at, v); }
  Bytes& i64(std::size_t at, std::int64_t v) { return put(at, v); }
  Bytes& f32(std::size_t at, float v) { return put(at, v); }
  Bytes& f64(std::size_t at, double v) { return put(at, v); }
  // Writes just the characters, with no terminator or length; a shorter text leaves the bytes
  // after it as they were.
  Bytes& text(std::size_t at, const std::string& s) {
    for (std::size_t i = 0; i < s.size(); ++i) u8(at + i, static_cast<std::uint8_t>(s[i]));
    return *this;
  }
  Bytes& append(const Bytes& other) {
    data_.insert(data_.end(), other.data_.begin(), other.data_.end());
    return *this;
  }
  QByteArray toByteArray() const {
    return QByteArray(reinterpret_cast<const char*>(data_.data()), static_cast<qsizetype>(data_.size()));
  }

 private:
  std::vector<std::uint8_t> data_;
};

// The same 12 bytes that header() stores from offset 7, as 24 hex digits; change both together.
inline constexpr const char* kDeviceId = "0123456789ABCDEF01234567";

// A 320-byte header: a Kavel test 42 named "TEST", mic and mire enabled, standards 1, 2, 3 / 4, 5, 6.
inline Bytes header(std::uint16_t durationSeconds = 0) {
  Bytes h(320);
  h.u8(0, 0xA5).text(1, "ZQ9K").u8(5, 3).u8(6, 0);
  const std::uint8_t id[12] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF, 0x01, 0x23, 0x45, 0x67};
  for (int i = 0; i < 12; ++i) h.u8(7 + i, id[i]);
  h.u8(19, 2).u8(20, 7).u8(21, 1);
  h.u32(32, 42).text(36, "TEST").i64(52, 1700000000000).u16(60, 3600).u16(62, durationSeconds).u16(64, 5);
  h.i64(66, 1690000000000).u16(74, 224);
  h.u8(96, 0x09).u8(97, 0).u8(98, 2).u8(99, 1).f32(100, 85.0f);
  for (int i = 0; i < 6; ++i) h.u32(104 + 4 * i, 10 + i);
  h.i64(128, 1600000000000).i64(136, 1600000001000).i64(144, 1600000002000).i64(152, 1600000003000);
  h.u8(160, 94).u8(161, 114).f32(162, 0.5f).f32(166, -0.25f);
  // Six standard blocks of 17 bytes start at 170, each with its id at offset 10. For d = 5 the id
  // 6 lands at 170 + 85 + 10 = 265. The rest of each block stays zero until customStandard() fills
  // it.
  for (int d = 0; d < 6; ++d) h.u8(170 + 17 * d + 10, static_cast<std::uint8_t>(d + 1));
  return h;
}

// A custom standard block at `at`.
inline void customStandard(Bytes& h, std::size_t at, const std::string& name, std::uint8_t id,
                           std::uint8_t freq, std::uint8_t time, std::uint8_t thr, std::uint8_t crit,
                           std::uint8_t rate, std::uint8_t peak) {
  // Clears the 10 name bytes first, so a shorter name leaves nothing of an earlier one behind. A
  // name has to fit in those 10 bytes, since the id follows directly.
  for (int i = 0; i < 10; ++i) h.u8(at + i, 0);
  h.text(at, name).u8(at + 10, id).u8(at + 11, freq).u8(at + 12, time).u8(at + 13, thr).u8(at + 14, crit);
  h.u8(at + 15, rate).u8(at + 16, peak);
}

// The nine levels default to different values, 70 to 78, so a reader that swaps two of them is
// noticed.
struct Record {
  std::uint8_t channel = 0;
  std::uint16_t index = 0;
  std::int64_t timestamp = 1700000000000;
  float aSlow = 70, aFast = 71, aImpulse = 72, cSlow = 73, cFast = 74, cImpulse = 75, zSlow = 76, zFast = 77,
        zImpulse = 78;
  float band = 40.0f;  // every band
  float doseOne = 1, doseTwo = 2, doseThree = 3;
  std::uint32_t peaksOne = 0, peaksTwo = 0, peaksThree = 0;
  std::uint8_t bitField = 0;
  std::uint32_t overloadDuration = 0;
  std::int64_t overloadStartedAt = 0;
  double exposure = 0.01;
  float lAeq = 80;
};

inline Bytes record(const Record& r) {
  Bytes b(224);
  b.u8(0, r.channel).u16(1, r.index).i64(3, r.timestamp);
  b.f32(11, r.aSlow)
      .f32(15, r.aFast)
      .f32(19, r.aImpulse)
      .f32(23, r.cSlow)
      .f32(27, r.cFast)
      .f32(31, r.cImpulse);
  b.f32(35, r.zSlow).f32(39, r.zFast).f32(43, r.zImpulse);
  // 28 bands of 4 bytes run from 47 to 158, which is why the doses start at 159.
  for (int i = 0; i < 28; ++i) b.f32(47 + 4 * i, r.band);
  b.f32(159, r.doseOne).f32(163, r.doseTwo).f32(167, r.doseThree);
  b.u32(171, r.peaksOne).u32(175, r.peaksTwo).u32(179, r.peaksThree).u8(183, r.bitField);
  b.u32(184, r.overloadDuration).i64(188, r.overloadStartedAt).f64(196, r.exposure).f32(204, r.lAeq);
  return b;
}

// A log of `seconds` records per enabled channel with rising doses and exposure.
inline Bytes log(int seconds, bool mic = true, bool mire = true) {
  Bytes h = header(static_cast<std::uint16_t>(seconds));
  // Replaces the 0x09 from header(): bit 0x01 stands for channel 0 (mic) and 0x08 for channel 1
  // (mire), matching the records appended below.
  h.u8(96, static_cast<std::uint8_t>((mic ? 0x01 : 0) | (mire ? 0x08 : 0)));
  for (int s = 0; s < seconds; ++s) {
    for (int ch = 0; ch < 2; ++ch) {
      if ((ch == 0 && !mic) || (ch == 1 && !mire)) continue;
      Record r;
      r.channel = static_cast<std::uint8_t>(ch);
      r.index = static_cast<std::uint16_t>(s);
      r.timestamp = 1700000000000 + s * 1000LL;
      // The level climbs from 70 to 119 and starts again every 50 seconds, while dose and exposure
      // keep rising.
      r.aSlow = 70.0f + static_cast<float>(s % 50);
      r.doseOne = 0.01f * static_cast<float>(s + 1);
      r.exposure = 1e-5 * (s + 1);
      h.append(record(r));
    }
  }
  return h;
}

inline bool writeFile(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// Gives an empty array for a file that cannot be opened as well as for an empty one.
inline QByteArray readFile(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

}  // namespace kavel_fixture
