#pragma once

#include <cstdint>
#include <span>

class FileServiceHelper {
 public:
  // True when the bytes begin with 0xA5 and the letters "ZQ9K" (the test-log signature).
  static bool checkIfFileIsFromZQ9K(std::span<const std::uint8_t> bytes);
};
