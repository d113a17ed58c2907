#include "byte_conversion.h"

#include <gtest/gtest.h>

TEST(ByteConversionInt, ReadsLittleEndian) {
  const std::vector<std::uint8_t> bytes{0, 1};
  EXPECT_EQ(ByteConversion::getIntFromByteList(bytes), 256);
}
