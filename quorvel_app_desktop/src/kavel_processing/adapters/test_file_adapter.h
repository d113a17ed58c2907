#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <stdexcept>

#include "domain/models/test_model.h"
#include "zorp_exception/errors.h"

// A test log or audio file that cannot be decoded.
class KavelFormatError : public zorp::Exception {
 public:
  using zorp::Exception::Exception;
};

// The general header of a test log (offsets 0 to 75), shared by every instrument family.
class TestFileAdapter {
 public:
  static constexpr int kGeneralHeaderReadSize = 76;
  static constexpr int kGeneralHeaderSize = 32;

  // Reads offsets 5 to 75 into `test`, whose path is already the test folder, and builds its id.
  // Throws KavelFormatError for fewer than 76 bytes or a device type code outside the table.
  static void processGeneralHeader(std::span<const std::uint8_t> bytes, TestModel& test);

  // The 32 bytes of offsets 0 to 31.
  static std::array<std::uint8_t, kGeneralHeaderSize> processGeneralHeaderToRawData(const TestModel& test);

  // Sets `updatedAt` from the test folder's "data.json" when it holds an integer there.
  static void handleTestExtraInfoSavedToTest(TestModel& test);

  // True when the first five bytes are 0xA5 and "ZQ9K".
  static bool checkIfFileIsFromZQ9K(std::span<const std::uint8_t> bytes);

  // Writes `text` as one byte per character, fitted to `width` and zero-padded. A text that is too
  // long keeps a trailing " (k)" or "_k" copy suffix and loses characters before it.
  static void writeText(std::uint8_t* out, int width, const QString& text);
  // One character per non-zero byte; zero bytes are dropped wherever they stand.
  static QString readText(const std::uint8_t* in, int width);
};
