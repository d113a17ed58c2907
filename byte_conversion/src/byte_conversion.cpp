/*
 * Converts integers, floating-point numbers and texts to and from byte lists by shifting bits, so
 * the result does not depend on the byte order of the host. Single-precision reads go through
 * floatAt, and single-precision writes go through toFloat and then appendSigned, which also serves
 * the 64-bit write. Both hexadecimal readers share parseHex. No state is kept between calls.
 */
#include "byte_conversion.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace {

float floatAt(const std::uint8_t* p) {
  // The caller must provide four readable bytes at p. The lowest byte comes first: 0, 0, 128, 63
  // gives 0x3F800000, which is 1.0.
  const std::uint32_t bits =
      std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
  return std::bit_cast<float>(bits);
}

// Round to single precision the IEEE way; a plain cast of a finite value beyond the float range is
// undefined behaviour.
float toFloat(double value) {
  constexpr double kMax = std::numeric_limits<float>::max();
  // Infinities and NaN skip this branch and go through the cast below. 3.4028235e38 is slightly
  // above the largest float but under the halfway point, so it becomes the largest float; 1e300
  // becomes infinity.
  if (std::isfinite(value) && std::fabs(value) > kMax) {
    // Halfway between the largest float and the next power of two rounds to infinity.
    const double halfway = kMax + std::ldexp(1.0, 103);
    const float magnitude = std::fabs(value) < halfway ? std::numeric_limits<float>::max()
                                                       : std::numeric_limits<float>::infinity();
    return value < 0 ? -magnitude : magnitude;
  }
  return static_cast<float>(value);
}

// Accepts ASCII digits and letters only. The result is signed so that -1 can mark any other
// character, which parseHex tests for.
int hexValue(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  return -1;
}

template <typename CharT>
std::vector<std::uint8_t> parseHex(std::basic_string_view<CharT> text) {
  // Checked first, because the loop reads text[i + 1] and an odd length would take it past the
  // end.
  if (text.size() % 2 != 0) throw std::invalid_argument("hexadecimal text of odd length");
  std::vector<std::uint8_t> out;
  out.reserve(text.size() / 2);
  for (std::size_t i = 0; i < text.size(); i += 2) {
    const int high = hexValue(static_cast<char16_t>(text[i]));
    const int low = hexValue(static_cast<char16_t>(text[i + 1]));
    if (high < 0 || low < 0) throw std::invalid_argument("not a hexadecimal byte");
    // The first digit is the high half: "AB" gives 10 << 4 | 11 = 171.
    out.push_back(static_cast<std::uint8_t>(high << 4 | low));
  }
  return out;
}

// T must be 4 or 8 bytes wide, since bit_cast needs an integer of equal size. The lowest byte is
// appended first, and bytes from 128 up turn negative: 1.0f gives 0, 0, -128, 63.
template <typename T>
void appendSigned(std::vector<std::int8_t>& out, T value) {
  using Bits = std::conditional_t<sizeof(T) == 4, std::uint32_t, std::uint64_t>;
  const auto bits = std::bit_cast<Bits>(value);
  for (std::size_t i = 0; i < sizeof(T); ++i)
    out.push_back(static_cast<std::int8_t>((bits >> (8 * i)) & 0xFF));
}

}  // namespace

std::int64_t ByteConversion::getIntFromByteList(std::span<const std::uint8_t> bytes) {
  std::uint64_t value = 0;
  // Capped at 8 because shifting a 64-bit value by 64 is undefined. Shorter input is not
  // sign-extended: {255, 255} reads as 65535, not -1.
  const std::size_t n = bytes.size() < 8 ? bytes.size() : 8;
  for (std::size_t i = 0; i < n; ++i) value |= std::uint64_t{bytes[i]} << (8 * i);
  return static_cast<std::int64_t>(value);
}

std::vector<std::uint8_t> ByteConversion::getByteListFromInt(std::int64_t value, int byteAmount) {
  if (byteAmount <= 0) return {};
  // Filled with the sign byte first, so the loop below only has to overwrite the low eight entries
  // and any beyond them are already right.
  std::vector<std::uint8_t> out(static_cast<std::size_t>(byteAmount), value < 0 ? 0xFF : 0x00);
  const auto bits = static_cast<std::uint64_t>(value);
  const int n = byteAmount < 8 ? byteAmount : 8;
  for (int i = 0; i < n; ++i) out[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(bits >> (8 * i));
  return out;
}

std::vector<std::uint8_t> ByteConversion::getByteListFromString(std::u16string_view text, int byteAmount) {
  std::vector<std::uint8_t> out;
  // The inner max turns a negative byteAmount into 0; cast directly to size_t it would ask for an
  // enormous reservation.
  out.reserve(std::max(text.size(), static_cast<std::size_t>(std::max(byteAmount, 0))));
  for (char16_t unit : text) out.push_back(static_cast<std::uint8_t>(unit & 0xFF));
  if (byteAmount > 0 && out.size() < static_cast<std::size_t>(byteAmount))
    out.resize(static_cast<std::size_t>(byteAmount), 0);
  return out;
}

std::vector<std::uint8_t> ByteConversion::getByteListFromString(std::string_view latin1, int byteAmount) {
  std::vector<std::uint8_t> out(latin1.begin(), latin1.end());
  if (byteAmount > 0 && out.size() < static_cast<std::size_t>(byteAmount))
    out.resize(static_cast<std::size_t>(byteAmount), 0);
  return out;
}

std::u16string ByteConversion::getStringFromByteList(std::span<const std::uint8_t> bytes) {
  std::u16string out;
  out.reserve(bytes.size());
  for (std::uint8_t b : bytes)
    if (b != 0) out.push_back(static_cast<char16_t>(b));
  return out;
}

std::string ByteConversion::getStringConcatenateFromByteList(std::span<const std::uint8_t> bytes) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (std::uint8_t b : bytes) {
    out.push_back(kDigits[b >> 4]);
    out.push_back(kDigits[b & 0x0F]);
  }
  return out;
}

std::vector<std::uint8_t> ByteConversion::getByteListFromConcatenateString(std::string_view text) {
  return parseHex(text);
}

std::vector<std::uint8_t> ByteConversion::getByteListFromConcatenateString(std::u16string_view text) {
  return parseHex(text);
}

double ByteConversion::getDoubleFromByteList(std::span<const std::uint8_t> bytes) {
  // Bytes missing from a short input stay 0 here, so floatAt can read four in every case.
  std::uint8_t buffer[4] = {0, 0, 0, 0};
  for (std::size_t i = 0; i < bytes.size() && i < 4; ++i) buffer[i] = bytes[i];
  return static_cast<double>(floatAt(buffer));
}

double ByteConversion::getDoubleFromByteList64(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < 8) throw std::out_of_range("a 64-bit number needs 8 bytes");
  std::uint64_t bits = 0;
  for (std::size_t i = 0; i < 8; ++i) bits |= std::uint64_t{bytes[i]} << (8 * i);
  return std::bit_cast<double>(bits);
}

std::vector<double> ByteConversion::getDoubleListFromByteList(std::span<const std::uint8_t> bytes) {
  std::vector<double> out;
  out.reserve(bytes.size() / 4);
  // Written as i + 4 <= size because size - 4 would wrap around for lists shorter than 4. Eleven
  // bytes give two numbers.
  for (std::size_t i = 0; i + 4 <= bytes.size(); i += 4)
    out.push_back(static_cast<double>(floatAt(&bytes[i])));
  return out;
}

std::vector<std::int8_t> ByteConversion::getListIntFromDouble32(double value) {
  std::vector<std::int8_t> out;
  out.reserve(4);
  // The rounded float makes appendSigned write 4 bytes; passing the double itself would write 8.
  appendSigned(out, toFloat(value));
  return out;
}

std::vector<std::int8_t> ByteConversion::getListIntFromDouble64(double value) {
  std::vector<std::int8_t> out;
  out.reserve(8);
  appendSigned(out, value);
  return out;
}

std::vector<std::int8_t> ByteConversion::getListIntFromListDouble32(std::span<const double> values) {
  std::vector<std::int8_t> out;
  out.reserve(values.size() * 4);
  for (double v : values) appendSigned(out, toFloat(v));
  return out;
}
