// A server's reply bytes, in pieces as a connection may bring them: the reply reader takes them within its
// bounds or fails, never reads past its input and never holds more than its cap. The first byte gives the
// pieces' size, and whether the request was a HEAD.
#include "cloud/http_reply_parser.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

constexpr qint64 kCap = 4096;
constexpr qsizetype kHeadCap = 1024;

void check(bool holds) {
  if (!holds) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const qsizetype piece = (data[0] & 0x7f) + 1;
  quorvel::cloud::HttpReplyParser reply(kCap, (data[0] & 0x80) != 0, kHeadCap);
  const char* bytes = reinterpret_cast<const char*>(data + 1);
  const auto total = static_cast<qsizetype>(size - 1);
  for (qsizetype at = 0; at < total && !reply.finished(); at += piece) {
    const qsizetype n = std::min(piece, total - at);
    const qsizetype used = reply.feed(bytes + at, n);
    check(used >= 0 && used <= n);
    check(used == n || reply.finished());
  }
  reply.endOfInput();
  check(reply.finished());
  if (reply.state() == quorvel::cloud::HttpReplyParser::State::failed) {
    check(!reply.error().isEmpty() && reply.takeBody().isEmpty());
  } else {
    check(reply.status() >= 200 && reply.status() <= 999);
    check(reply.takeBody().size() <= kCap);
  }
  return 0;
}
