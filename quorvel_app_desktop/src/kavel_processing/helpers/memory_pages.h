#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <new>
#include <utility>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

namespace memory_pages {

inline constexpr std::uintptr_t kLargePage = std::uintptr_t{2} << 20;

inline std::uintptr_t pageSize() {
  static const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
  return page;
}

// Maps fresh memory that is about to be written, in one call instead of one page fault per 4 KiB;
// on this platform a page fault costs tens of microseconds, and even a mapped page costs some at its
// first write, per page: the whole large pages inside a long range are asked for as such. Only
// advice: without it the first write faults the pages in as usual.
inline void prefault(const void* begin, std::size_t bytes) {
#ifdef MADV_POPULATE_WRITE
  const auto page = pageSize();
  const auto from = reinterpret_cast<std::uintptr_t>(begin) & ~(page - 1);
  const auto to = (reinterpret_cast<std::uintptr_t>(begin) + bytes + page - 1) & ~(page - 1);
#ifdef MADV_HUGEPAGE
  const auto largeFrom = (from + kLargePage - 1) & ~(kLargePage - 1);
  const auto largeTo = to & ~(kLargePage - 1);
  if (largeTo > largeFrom) madvise(reinterpret_cast<void*>(largeFrom), largeTo - largeFrom, MADV_HUGEPAGE);
#endif
  if (bytes > 0 && to > from) madvise(reinterpret_cast<void*>(from), to - from, MADV_POPULATE_WRITE);
#else
  (void)begin;
  (void)bytes;
#endif
}

// Fresh memory for `bytes` that are about to be written once and then only read (a test log's
// bytes): in large pages where the system gives them, mapped at once in one call (or, `later`, piece
// by piece by the writer, each just before it is written). seal() makes it read-only.
class Block {
 public:
  enum class Populate { now, later };
  explicit Block(std::size_t bytes, Populate populate = Populate::now)
      : size_(std::max<std::size_t>(bytes, 1)) {
    // Large pages for a long block: here a 4 KiB page costs tens of microseconds at its first write
    // and again in translation at every later read of it (a week's log: 0.9 s to read in and 0.4 s
    // to walk once, against 0.07 s and 0.01 s in large pages). The block starts on a large page.
    const bool large = size_ >= kLargePage;
    mapped_ = large ? size_ + kLargePage : size_;
    void* p = mmap(nullptr, mapped_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) throw std::bad_alloc();
    base_ = p;
    auto at = reinterpret_cast<std::uintptr_t>(p);
    if (large) {
      at = (at + kLargePage - 1) & ~(kLargePage - 1);
#ifdef MADV_HUGEPAGE
      madvise(reinterpret_cast<void*>(at), (size_ + kLargePage - 1) & ~(kLargePage - 1), MADV_HUGEPAGE);
#endif
    }
    data_ = reinterpret_cast<std::uint8_t*>(at);
    // In one call: faulting a long block in piece by piece costs several times as much.
    if (populate == Populate::now) prefault(data_, bytes);
  }
  Block(const Block&) = delete;
  Block& operator=(const Block&) = delete;
  ~Block() { munmap(base_, mapped_); }
  std::uint8_t* data() { return data_; }
  const std::uint8_t* data() const { return data_; }
  std::size_t capacity() const { return size_; }
  void seal() { mprotect(data_, size_, PROT_READ); }
  // Writable again, its pages given back to the system only when it needs them (MADV_FREE): reused
  // before that, they cost nothing; taken, the next write faults in zeroed ones.
  void spare() {
    mprotect(data_, size_, PROT_READ | PROT_WRITE);
#ifdef MADV_FREE
    const auto page = pageSize();
    madvise(data_, (size_ + page - 1) & ~(page - 1), MADV_FREE);
#endif
  }

 private:
  std::size_t size_;
  std::size_t mapped_ = 0;
  void* base_ = nullptr;
  std::uint8_t* data_ = nullptr;
};

// A block for a log about to be read, mapped in one call: the block of the last test let go when
// it fits (at least `bytes`, at most twice), so that opening one test after another pays no fresh
// pages; the kernel zeroing them was most of an open's time. One block is kept, as lazily freed
// memory the system takes back under pressure.
inline std::shared_ptr<Block> takeBlock(std::size_t bytes) {
  struct Store {
    std::mutex lock;
    std::unique_ptr<Block> spare;
  };
  static auto* const store = new Store;  // never destroyed: blocks are let go until the very end
  const auto giveBack = [](Block* block) {
    block->spare();
    std::unique_ptr<Block> old;
    const std::lock_guard hold(store->lock);
    old = std::exchange(store->spare, std::unique_ptr<Block>(block));
  };
  std::unique_ptr<Block> reused;
  {
    const std::lock_guard hold(store->lock);
    const auto need = std::max<std::size_t>(bytes, 1);
    if (store->spare && store->spare->capacity() >= need && store->spare->capacity() / 2 <= need)
      reused = std::move(store->spare);
  }
  if (reused) {
    prefault(reused->data(), bytes);  // the pages the system took back, in one call
    return {reused.release(), giveBack};
  }
  return {new Block(bytes), giveBack};
}

}  // namespace memory_pages
