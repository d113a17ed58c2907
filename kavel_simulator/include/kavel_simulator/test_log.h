#pragma once
// The instrument's test files as the program reads them: a small generator of decodable tests and
// the reader of a test log's listing fields. Written here so the simulator needs nothing of the program.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "kavel_simulator/usb_bus.h"

namespace kavel_sim {

struct StoredFile;

// What a generated test holds.
struct GeneratedTest {
  uint32_t number = 1;
  std::string name = "TEST";  // at most 16 characters are kept
  int64_t createdAtMs = 1700000000000;
  uint16_t seconds = 180;  // one record per second on each of the two channels
  bool withAudio = false;  // a one-second recording in the audio files; otherwise the three are empty
  std::array<uint8_t, 12> deviceId = {0x30, 0x00, 0x2B, 0x00, 0x11, 0x51, 0x33, 0x32, 0x38, 0x36, 0x37, 0x31};
};

// TEST.LOG, AUDIO.DIR, MIC0.BIN and MIC1.BIN of the test.
KAVEL_SIM_API std::vector<StoredFile> DecodableTestFiles(const GeneratedTest& test);

// The listing fields of a test log's header.
struct TestLogHeader {
  uint32_t number = 0;
  std::string name;
  int64_t createdAtMs = 0;
  uint16_t seconds = 0;
};

// Null when the bytes are not a test log (shorter than the header or without its magic).
KAVEL_SIM_API std::optional<TestLogHeader> ReadTestLogHeader(std::span<const uint8_t> log);

}  // namespace kavel_sim
