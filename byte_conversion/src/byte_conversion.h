#pragma once

#include <cstdint>
#include <span>
#include <vector>

class ByteConversion {
 public:
  static std::int64_t getIntFromByteList(std::span<const std::uint8_t> bytes);
};
