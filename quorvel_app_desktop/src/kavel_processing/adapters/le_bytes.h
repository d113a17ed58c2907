#pragma once

// Fixed-offset little-endian loads and stores for the instrument's binary files. Callers check
// the buffer length once per block, so these do no bounds checks of their own.

#include <bit>
#include <cstdint>
#include <cstring>

namespace le_bytes {

static_assert(std::endian::native == std::endian::little, "the file codecs assume a little-endian host");

inline std::uint8_t u8(const std::uint8_t* p, int at) { return p[at]; }

inline std::uint16_t u16(const std::uint8_t* p, int at) {
  std::uint16_t v;
  std::memcpy(&v, p + at, 2);
  return v;
}

inline std::uint32_t u32(const std::uint8_t* p, int at) {
  std::uint32_t v;
  std::memcpy(&v, p + at, 4);
  return v;
}

// Eight-byte integers are read as signed: a set top bit gives a negative value.
inline std::int64_t i64(const std::uint8_t* p, int at) {
  std::int64_t v;
  std::memcpy(&v, p + at, 8);
  return v;
}

inline double f32(const std::uint8_t* p, int at) {
  float v;
  std::memcpy(&v, p + at, 4);
  return static_cast<double>(v);
}

inline double f64(const std::uint8_t* p, int at) {
  double v;
  std::memcpy(&v, p + at, 8);
  return v;
}

inline void putU8(std::uint8_t* p, int at, std::uint64_t v) { p[at] = static_cast<std::uint8_t>(v); }

inline void putU16(std::uint8_t* p, int at, std::uint64_t v) {
  const auto x = static_cast<std::uint16_t>(v);
  std::memcpy(p + at, &x, 2);
}

inline void putU32(std::uint8_t* p, int at, std::uint64_t v) {
  const auto x = static_cast<std::uint32_t>(v);
  std::memcpy(p + at, &x, 4);
}

inline void putU64(std::uint8_t* p, int at, std::uint64_t v) { std::memcpy(p + at, &v, 8); }

inline void putF32(std::uint8_t* p, int at, double v) {
  const auto x = static_cast<float>(v);
  std::memcpy(p + at, &x, 4);
}

inline void putF64(std::uint8_t* p, int at, double v) { std::memcpy(p + at, &v, 8); }

}  // namespace le_bytes
