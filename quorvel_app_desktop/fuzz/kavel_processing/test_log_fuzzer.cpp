// Feeds outside bytes to the test log reader, the audio index entry reader and the saved
// "data.json" reader. Rejections are exceptions; anything else (a crash, an overrun) is a fault.

#include <cstddef>
#include <cstdint>
#include <span>

#include "kavel_processing/adapters/kavel_test_adapter.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  try {
    KavelTestModel test;
    test.path = QStringLiteral("/fuzz/KAVEL_0/1");
    if (size > static_cast<std::size_t>(KavelTestAdapter::kHeaderSize)) {
      KavelTestAdapter::decodeLog(bytes, test);
      // The records are read from the log when asked for: read each one whole.
      volatile double sink = 0;
      for (const auto* list : {&test.micData, &test.mireData}) {
        for (const auto& r : *list) sink = sink + r.aFast + static_cast<double>(r.index);
      }
    }
    if (size >= static_cast<std::size_t>(KavelTestAdapter::kAudioEntrySize)) {
      KavelTestAdapter::processAudioRecordData(test, data);
    }
  } catch (...) {
  }
  try {
    const auto map = nlohmann::ordered_json::parse(bytes.begin(), bytes.end(), nullptr, false);
    if (map.is_object()) {
      KavelTestModel test;
      std::vector<std::exception_ptr> skipped;
      KavelTestAdapter::processExtraInfoFromMap(map, test, &skipped);
    }
  } catch (...) {
  }
  return 0;
}
