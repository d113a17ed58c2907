/*
 * Implements SipHash-2-4 and a variant keyed per process. keyedHash fetches the key, drawn on
 * first use, and sipHash24 mixes it into the state, absorbs the message in 8-byte blocks and folds
 * the state into 64 bits. Hashes from keyedHash agree within one process but not between runs, so
 * they must not be stored.
 */
#include "cloud_terms/keyed_hash.h"

#include <QRandomGenerator>

namespace quorvel::cloud_terms {

namespace {

struct SipKey {
  std::uint64_t k0;
  std::uint64_t k1;
};

const SipKey& processKey() {
  // Drawn once from the system's generator; never written anywhere.
  static const SipKey key{QRandomGenerator::system()->generate64(), QRandomGenerator::system()->generate64()};
  return key;
}

// b must be 1 to 63: a shift by 64 is undefined.
constexpr std::uint64_t rotl(std::uint64_t x, int b) { return (x << b) | (x >> (64 - b)); }

struct SipState {
  std::uint64_t v0, v1, v2, v3;

  void round() {
    v0 += v1;
    v1 = rotl(v1, 13);
    v1 ^= v0;
    v0 = rotl(v0, 32);
    v2 += v3;
    v3 = rotl(v3, 16);
    v3 ^= v2;
    v0 += v3;
    v3 = rotl(v3, 21);
    v3 ^= v0;
    v2 += v1;
    v1 = rotl(v1, 17);
    v1 ^= v2;
    v2 = rotl(v2, 32);
  }

  void absorb(std::uint64_t m) {
    v3 ^= m;
    round();
    round();
    v0 ^= m;
  }
};

// Takes at most 8 bytes; assembling them by shifts gives the same number on any host.
std::uint64_t littleEndian(const unsigned char* p, std::size_t n) {
  std::uint64_t out = 0;
  for (std::size_t i = 0; i < n; ++i) out |= std::uint64_t(p[i]) << (8 * i);
  return out;
}

}  // namespace

std::uint64_t keyedHash(std::string_view bytes) {
  const SipKey& key = processKey();
  return sipHash24(key.k0, key.k1, bytes);
}

std::uint64_t sipHash24(std::uint64_t k0, std::uint64_t k1, std::string_view bytes) {
  SipState s{k0 ^ 0x736f6d6570736575ULL, k1 ^ 0x646f72616e646f6dULL, k0 ^ 0x6c7967656e657261ULL,
             k1 ^ 0x7465646279746573ULL};
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t n = bytes.size();
  const std::size_t whole = n & ~std::size_t(7);
  for (std::size_t i = 0; i < whole; i += 8) s.absorb(littleEndian(p + i, 8));
  // The last block holds the 0 to 7 left-over bytes, with the length modulo 256 on top.
  s.absorb((std::uint64_t(n) << 56) | littleEndian(p + whole, n - whole));
  s.v2 ^= 0xff;
  for (int i = 0; i < 4; ++i) s.round();
  return s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
}

}  // namespace quorvel::cloud_terms
