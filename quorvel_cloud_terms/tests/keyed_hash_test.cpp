#include "cloud_terms/keyed_hash.h"

#include <gtest/gtest.h>

#include <string>

namespace quorvel::cloud_terms {
namespace {

// The reference vectors of SipHash-2-4 (key 00 01 .. 0f, message 00 01 .. n-1): every length class of the
// tail (none, a partial block, a whole block and a partial one).
TEST(KeyedHash, GivesSipHashReferenceValues) {
  const std::uint64_t k0 = 0x0706050403020100ULL;
  const std::uint64_t k1 = 0x0f0e0d0c0b0a0908ULL;
  std::string message;
  for (int i = 0; i < 16; ++i) message += char(i);
  const struct {
    std::size_t length;
    std::uint64_t hash;
  } cases[] = {{0, 0x726fdb47dd0e0e31ULL},
               {1, 0x74f839c593dc67fdULL},
               {2, 0x0d6c8009d9a94f5aULL},
               {3, 0x85676696d7fb7e2dULL},
               {15, 0xa129ca6149be45e5ULL}};
  for (const auto& c : cases) {
    EXPECT_EQ(sipHash24(k0, k1, std::string_view(message).substr(0, c.length)), c.hash) << c.length;
  }
}

// The process's key is drawn at random: not the all-zero key a missing draw would leave.
TEST(KeyedHash, UsesAKeyOfItsOwn) {
  const std::string text = "name";
  EXPECT_NE(keyedHash(text), sipHash24(0, 0, text));
  EXPECT_EQ(keyedHash(text), keyedHash(std::string(text)));
  EXPECT_EQ(KeyedHash{}(text), KeyedHash{}(std::string_view(text)));
}

}  // namespace
}  // namespace quorvel::cloud_terms
