#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace quorvel::cloud_terms {

// SipHash-2-4 of the bytes under this process's random key: texts an outside party chooses (field names,
// array elements) cannot be made to share a hash bucket without the key. std::hash of a string uses a fixed,
// public seed, so a set of names that all collide there is easy to compute and turns every look-up of a
// hashed table into a walk along all of them.
std::uint64_t keyedHash(std::string_view bytes);
// The same under a given key (k0: the key's first 8 bytes, little-endian).
std::uint64_t sipHash24(std::uint64_t k0, std::uint64_t k1, std::string_view bytes);

// For std::unordered_map/set keyed by outside texts.
struct KeyedHash {
  std::size_t operator()(std::string_view bytes) const { return std::size_t(keyedHash(bytes)); }
};

}  // namespace quorvel::cloud_terms
