#pragma once

#include "zorp_exception/zorp_exception.h"

#include <nlohmann/json.hpp>

#include <exception>
#include <vector>

namespace quorvel::cloud {

// Converts the items of a cloud list one by one: an item the reader cannot convert is reported to the
// error package and skipped, the others are kept in order.
template <typename T, typename Items, typename Reader>
std::vector<T> readItems(const Items& items, Reader&& reader) {
  std::vector<T> out;
  for (const auto& item : items) {
    try {
      out.push_back(reader(item));
    } catch (...) {
      ZorpException::handle(std::current_exception());
    }
  }
  return out;
}

}  // namespace quorvel::cloud
