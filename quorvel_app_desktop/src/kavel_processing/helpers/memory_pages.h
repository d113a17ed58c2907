#pragma once

#include <cstddef>
#include <algorithm>
#include <cstdint>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

namespace memory_pages {

inline constexpr std::uintptr_t kLargePage = std::uintptr_t{2} << 20;

// Maps fresh memory that is about to be written, in one call instead of one page fault per 4 KiB;
// on this platform a page fault costs tens of microseconds. Only advice: without it the first
// write faults the pages in as usual.
inline void prefault(const void* begin, std::size_t bytes) {
#ifdef MADV_POPULATE_WRITE
  static const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
  const auto from = reinterpret_cast<std::uintptr_t>(begin) & ~(page - 1);
  const auto to = (reinterpret_cast<std::uintptr_t>(begin) + bytes + page - 1) & ~(page - 1);
  if (bytes > 0 && to > from) madvise(reinterpret_cast<void*>(from), to - from, MADV_POPULATE_WRITE);
#else
  (void)begin;
  (void)bytes;
#endif
}

// Maps a list's reserved memory a little ahead of its growth: before each append, the next step
// up to a large-page boundary in one call. Never further than that, so a decode that gives back
// what it has read keeps its peak.
template <typename T>
class MapAhead {
 public:
  void beforeAppend(const std::vector<T>& list) {
    if (list.size() < ready_ || ready_ >= list.capacity()) return;
    const auto at = reinterpret_cast<std::uintptr_t>(list.data() + ready_);
    const auto last = reinterpret_cast<std::uintptr_t>(list.data() + list.capacity());
    const auto step = std::min((at / kLargePage + 1) * kLargePage, last) - at;
    const std::size_t n = std::max<std::size_t>(1, step / sizeof(T));
    prefault(list.data() + ready_, n * sizeof(T));
    ready_ += n;
  }

 private:
  std::size_t ready_ = 0;
};

}  // namespace memory_pages
