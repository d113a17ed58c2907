/*
 * Checks the byte conversions against literal byte lists, mostly in tables of input and expected
 * result, and then by writing values and reading them back. The literal lists pin the byte order,
 * which a round trip alone would not catch if reader and writer were both reversed. The edge cases
 * are empty, short and overlong input, malformed hexadecimal text and numbers beyond the
 * single-precision range. The tests share no state and can run in any order.
 */
#include "byte_conversion.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>

using Bytes = std::vector<std::uint8_t>;
using Signed = std::vector<std::int8_t>;

// Below eight bytes the result is never negative: seven bytes of 255 give 2^56 - 1, while eight
// give -1. A lone 0x80 in the eighth place sets just the sign bit, hence the smallest value.
TEST(ByteConversionInt, ReadsLittleEndianWithTwosComplementAtEightBytes) {
  struct Case {
    Bytes bytes;
    std::int64_t expected;
  };
  const Case cases[] = {
      {{}, 0},
      {{1, 0}, 1},
      {{0, 1}, 256},
      {{255, 255}, 65535},
      {{255, 255, 255, 255}, 4294967295},
      {{255, 255, 255, 255, 255, 255, 255}, 72057594037927935},
      {Bytes(8, 255), -1},
      {{0, 0, 0, 0, 0, 0, 0, 0x80}, std::numeric_limits<std::int64_t>::min()},
      {{1, 0, 0, 0, 0, 0, 0, 0, 7}, 1},  // ninth entry adds nothing (no shift by 64)
      {{0, 0, 0, 0, 0, 0, 0, 0, 255, 255}, 0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ByteConversion::getIntFromByteList(c.bytes), c.expected) << c.bytes.size();
}

// Covers both directions of mismatch between value and width. 256 in one byte keeps only its low
// byte, 0, and the smallest value in nine bytes gets 255 as its ninth. 44100 is 0xAC44, so 0x44
// comes first.
TEST(ByteConversionInt, WritesLowBytesFirstAndSignFillsBeyondEight) {
  struct Case {
    std::int64_t value;
    int byteAmount;
    Bytes expected;
  };
  const Case cases[] = {
      {-1, 10, Bytes(10, 255)},
      {256, 1, {0}},
      {258, 2, {2, 1}},
      {1, 10, {1, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {std::numeric_limits<std::int64_t>::min(), 9, {0, 0, 0, 0, 0, 0, 0, 0x80, 255}},
      {44100, 4, {0x44, 0xAC, 0, 0}},
      {123, 0, {}},
      {123, -3, {}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ByteConversion::getByteListFromInt(c.value, c.byteAmount), c.expected)
        << c.value << "/" << c.byteAmount;
  // Pins the default width, which the round trip below relies on.
  EXPECT_EQ(ByteConversion::getByteListFromInt(1).size(), 8u);
}

// Each value is written at the default eight bytes, the width at which the sign survives: -2
// becomes 254 followed by seven 255s and reads back as -2.
TEST(ByteConversionInt, RoundTripsEveryWidth) {
  for (std::int64_t v : {std::int64_t{0}, std::int64_t{1}, std::int64_t{-2}, std::int64_t{0x123456789ABCDEF0},
                         std::numeric_limits<std::int64_t>::max()}) {
    EXPECT_EQ(ByteConversion::getIntFromByteList(ByteConversion::getByteListFromInt(v)), v);
  }
}

// The amount is a minimum length, not a limit: "AB" grows to four bytes with zeros, while "ABCDE"
// keeps all five. The u"" literals select the UTF-16 overload and the plain ones the Latin-1
// overload.
TEST(ByteConversionText, PadsButNeverCutsAndKeepsLowEightBits) {
  EXPECT_EQ(ByteConversion::getByteListFromString(u"AB", 4), (Bytes{65, 66, 0, 0}));
  EXPECT_EQ(ByteConversion::getByteListFromString(u"ABCDE", 4), (Bytes{65, 66, 67, 68, 69}));
  EXPECT_EQ(ByteConversion::getByteListFromString(u"\u00e9\u0141"),
            (Bytes{0xE9, 0x41}));  // U+0141 keeps 0x41
  EXPECT_EQ(ByteConversion::getByteListFromString("RIFF"), (Bytes{'R', 'I', 'F', 'F'}));
  EXPECT_EQ(ByteConversion::getByteListFromString("fmt", 4), (Bytes{'f', 'm', 't', 0}));
  EXPECT_TRUE(ByteConversion::getByteListFromString(u"").empty());
}

// A zero does not end the text: in {65, 0, 66, 0} the 66 after the first zero is still read. This
// also means that padding added on writing disappears on reading.
TEST(ByteConversionText, DropsEveryZeroByteWhereverItIs) {
  struct Case {
    Bytes bytes;
    std::u16string expected;
  };
  const Case cases[] = {
      {{65, 0, 66, 0}, u"AB"},
      {{0, 0, 0}, u""},
      {{}, u""},
      {{0xE9, 0x20, 0xFF}, u"\u00e9 \u00ff"},
  };
  for (const auto& c : cases) EXPECT_EQ(ByteConversion::getStringFromByteList(c.bytes), c.expected);
}

// Writing gives upper case only, but reading takes both cases, so "0aff00" and "0AFF00" stand for
// the same bytes. 171 is 10 * 16 + 11, hence "AB".
TEST(ByteConversionHex, WritesUpperCasePairsAndReadsThemBack) {
  EXPECT_EQ(ByteConversion::getStringConcatenateFromByteList(Bytes{10, 255, 0}), "0AFF00");
  EXPECT_EQ(ByteConversion::getStringConcatenateFromByteList(Bytes{1, 171}), "01AB");
  EXPECT_EQ(ByteConversion::getStringConcatenateFromByteList(Bytes{}), "");
  EXPECT_EQ(ByteConversion::getByteListFromConcatenateString("01AB"), (Bytes{1, 171}));
  EXPECT_EQ(ByteConversion::getByteListFromConcatenateString("0aff00"), (Bytes{10, 255, 0}));
  EXPECT_EQ(ByteConversion::getByteListFromConcatenateString(u"01ab"), (Bytes{1, 171}));
  EXPECT_TRUE(ByteConversion::getByteListFromConcatenateString("").empty());
}

// Signs and spaces, which many number parsers accept, must be refused here, as both characters of
// a pair have to be digits. The last check uses Arabic-Indic digits, which are digits in Unicode
// but not hexadecimal ones.
TEST(ByteConversionHex, MalformedTextIsAnInvalidArgument) {
  for (const char* bad : {"ABC", "0G", "+1", "-1", " 1", "1 ", "x0"})
    EXPECT_THROW(ByteConversion::getByteListFromConcatenateString(bad), std::invalid_argument) << bad;
  EXPECT_THROW(ByteConversion::getByteListFromConcatenateString(u"\u0661\u0662"), std::invalid_argument);
}

// The expected values follow from the bit patterns: 0xBFC00000 is -1.5, and three bytes ending in
// 0x80 give 0x00800000, the smallest normal float.
TEST(ByteConversionFloat, ReadsSinglePrecisionPaddingShortInput) {
  struct Case {
    Bytes bytes;
    double expected;
  };
  const Case cases[] = {
      {{}, 0.0},
      {{0, 0}, 0.0},
      {{0, 0, 128, 63}, 1.0},
      {{0, 0, 128, 63, 99, 99}, 1.0},  // extra bytes ignored
      {{0, 0, 0xC0, 0xBF}, -1.5},
      {{0, 0, 0x80}, 1.1754943508222875e-38},  // three bytes: the fourth is 0
  };
  for (const auto& c : cases) EXPECT_EQ(ByteConversion::getDoubleFromByteList(c.bytes), c.expected);
  EXPECT_TRUE(std::isinf(ByteConversion::getDoubleFromByteList(Bytes{0, 0, 0x80, 0x7F})));
}

// Unlike the 32-bit read, a short input is an error and is not padded. A ninth byte is ignored, so
// the longer list still reads as 1.0.
TEST(ByteConversionFloat, SixtyFourBitReadNeedsEightBytes) {
  const Bytes one{0, 0, 0, 0, 0, 0, 0xF0, 0x3F};
  EXPECT_EQ(ByteConversion::getDoubleFromByteList64(one), 1.0);
  Bytes longer = one;
  longer.push_back(0xFF);
  EXPECT_EQ(ByteConversion::getDoubleFromByteList64(longer), 1.0);
  // Tries each length from 0 to 7; first(n) is a view of the leading n bytes.
  for (std::size_t n = 0; n < 8; ++n)
    EXPECT_THROW(ByteConversion::getDoubleFromByteList64(std::span(one).first(n)), std::out_of_range) << n;
}

// Eleven bytes hold two whole groups, 1.0 and 2.0; the last three bytes produce no number.
TEST(ByteConversionFloat, ListReadIgnoresTrailingPartialGroup) {
  const Bytes bytes{0, 0, 128, 63, 0, 0, 0, 64, 1, 2, 3};
  EXPECT_EQ(ByteConversion::getDoubleListFromByteList(bytes), (std::vector<double>{1.0, 2.0}));
  EXPECT_TRUE(ByteConversion::getDoubleListFromByteList(Bytes{1, 2, 3}).empty());
}

// Bytes of 128 and more appear as value minus 256: -1.5 ends in 0xC0, 0xBF, written -64, -65.
TEST(ByteConversionFloat, WritesSignedBytesAndRoundTrips) {
  EXPECT_EQ(ByteConversion::getListIntFromDouble32(1.0), (Signed{0, 0, -128, 63}));
  EXPECT_EQ(ByteConversion::getListIntFromDouble64(1.0), (Signed{0, 0, 0, 0, 0, 0, -16, 63}));
  EXPECT_EQ(ByteConversion::getListIntFromListDouble32(std::vector<double>{1.0, -1.5}),
            (Signed{0, 0, -128, 63, 0, 0, -64, -65}));
  EXPECT_TRUE(ByteConversion::getListIntFromListDouble32(std::vector<double>{}).empty());

  // Out of single-precision range: IEEE rounding, not undefined behaviour.
  EXPECT_EQ(ByteConversion::getListIntFromDouble32(1e300), (Signed{0, 0, -128, 127}));          // +inf
  EXPECT_EQ(ByteConversion::getListIntFromDouble32(-1e300), (Signed{0, 0, -128, -1}));          // -inf
  EXPECT_EQ(ByteConversion::getListIntFromDouble32(3.4028235e38), (Signed{-1, -1, 127, 127}));  // max float

  // The writers return signed bytes but the readers take unsigned ones; the conversion wraps
  // modulo 256, so -128 becomes 128 again.
  const auto toBytes = [](const Signed& s) { return Bytes(s.begin(), s.end()); };
  // 0.1 loses digits in single precision and 1e-40 is subnormal there, so the 32-bit result is
  // compared with the value cast to float. The 64-bit result must match exactly.
  for (double v : {0.1, -123.25, 1e-40, 65.5}) {
    EXPECT_EQ(ByteConversion::getDoubleFromByteList(toBytes(ByteConversion::getListIntFromDouble32(v))),
              static_cast<double>(static_cast<float>(v)));
    EXPECT_EQ(ByteConversion::getDoubleFromByteList64(toBytes(ByteConversion::getListIntFromDouble64(v))), v);
  }
}
