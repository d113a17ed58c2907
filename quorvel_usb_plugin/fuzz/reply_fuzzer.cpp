// Reply frames come from the instrument: the parser and the text fields must take any bytes.
#include <cstddef>
#include <cstdint>
#include <span>

#include "kavel3/commands.h"
#include "kavel3/transport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const auto bytes = std::span<const uint8_t>(data + 1, size - 1);
  const auto outcome = kavel3::ParseReply(bytes, data[0]);
  if (const auto* reply = std::get_if<kavel3::Reply>(&outcome)) {
    for (size_t offset : {size_t{1}, size_t{5}, size_t{15}}) {
      (void)kavel3::ReadText(reply->payload, offset, 17);
    }
  }
  return 0;
}
