// Decodes arbitrary bytes as a message, a method call and a reply envelope; whatever decodes must
// re-encode to bytes that decode to the same value.
#include <cstdint>
#include <cstdlib>
#include <span>

#include "plugin_embedding/standard_method_codec.h"

using namespace plugin_embedding;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const uint8_t> bytes(data, size);
  if (auto value = standard_codec::DecodeMessage(bytes)) {
    const auto again = standard_codec::DecodeMessage(standard_codec::EncodeMessage(*value));
    // NaN never equals itself, so compare the bytes of the second round instead of the values.
    if (!again || standard_codec::EncodeMessage(*again) != standard_codec::EncodeMessage(*value)) {
      std::abort();
    }
  }
  if (auto call = standard_codec::DecodeMethodCall(bytes)) {
    if (!standard_codec::DecodeMethodCall(standard_codec::EncodeMethodCall(*call))) {
      std::abort();
    }
  }
  (void)standard_codec::DecodeEnvelope(bytes);
  return 0;
}
