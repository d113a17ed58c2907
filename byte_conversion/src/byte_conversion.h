#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// Little-endian integers, IEEE 754 numbers and Latin-1 texts to and from byte lists, as the instrument's
// files and replies carry them. Stateless; each call allocates only its result.
//
// Errors are thrown: std::invalid_argument for a malformed hexadecimal text, std::out_of_range for a
// 64-bit read from fewer than 8 bytes.
class ByteConversion {
 public:
  ByteConversion() = delete;

  // Entry i adds entry << (8 * i); from the ninth entry on nothing is added. Eight entries give the
  // two's-complement value.
  static std::int64_t getIntFromByteList(std::span<const std::uint8_t> bytes);

  // `byteAmount` entries, lowest first; beyond the eighth the sign fills (255 for negative, else 0).
  // A value that does not fit is cut to its low bytes; 0 or less gives an empty list.
  static std::vector<std::uint8_t> getByteListFromInt(std::int64_t value, int byteAmount = 8);

  // One byte per UTF-16 code unit (its low 8 bits), zero-padded up to `byteAmount`. Never cut: a longer
  // text gives a longer list.
  static std::vector<std::uint8_t> getByteListFromString(std::u16string_view text, int byteAmount = 0);
  // The same for a Latin-1 text.
  static std::vector<std::uint8_t> getByteListFromString(std::string_view latin1, int byteAmount = 0);

  // Every non-zero byte as the character of that code (Latin-1); zero bytes are dropped wherever they are.
  static std::u16string getStringFromByteList(std::span<const std::uint8_t> bytes);

  // Two upper-case hexadecimal digits per byte, no separator ("0AFF00").
  static std::string getStringConcatenateFromByteList(std::span<const std::uint8_t> bytes);
  // The inverse; upper or lower case. Throws std::invalid_argument on odd length or a non-hex pair.
  static std::vector<std::uint8_t> getByteListFromConcatenateString(std::string_view text);
  static std::vector<std::uint8_t> getByteListFromConcatenateString(std::u16string_view text);

  // The first 4 bytes (zero-padded when shorter) as a single-precision number.
  static double getDoubleFromByteList(std::span<const std::uint8_t> bytes);
  // The first 8 bytes as a double-precision number. Throws std::out_of_range when fewer than 8.
  static double getDoubleFromByteList64(std::span<const std::uint8_t> bytes);
  // One single-precision number per whole group of 4 bytes; a trailing partial group is ignored.
  static std::vector<double> getDoubleListFromByteList(std::span<const std::uint8_t> bytes);

  // The 4 bytes of `value` rounded to single precision, each as a signed byte.
  static std::vector<std::int8_t> getListIntFromDouble32(double value);
  // The 8 bytes of `value`, each as a signed byte.
  static std::vector<std::int8_t> getListIntFromDouble64(double value);
  // getListIntFromDouble32 of each value, concatenated.
  static std::vector<std::int8_t> getListIntFromListDouble32(std::span<const double> values);
};
