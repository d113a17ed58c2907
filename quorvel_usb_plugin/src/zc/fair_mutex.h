#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

namespace zc {

// A mutex that serves its waiters in the order they came (a ticket queue). A thread that unlocks
// and locks again at once, as a download does packet after packet, goes behind the threads that
// were already waiting instead of taking the lock again before they wake. The owner may lock it
// again (an exchange's own transfers); each lock needs its unlock.
class FairMutex {
 public:
  void lock() {
    std::unique_lock l(mutex_);
    const auto self = std::this_thread::get_id();
    if (depth_ > 0 && owner_ == self) {
      ++depth_;
      return;
    }
    const uint64_t ticket = next_++;
    turn_.wait(l, [&] { return serving_ == ticket; });
    owner_ = self;
    depth_ = 1;
  }

  void unlock() {
    {
      std::lock_guard l(mutex_);
      if (--depth_ > 0) return;
      owner_ = {};
      ++serving_;
    }
    turn_.notify_all();
  }

  // Threads queued for their turn now, the owner not counted.
  uint64_t waiting() const {
    std::lock_guard l(mutex_);
    return next_ - serving_ - (depth_ > 0 ? 1 : 0);
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable turn_;
  uint64_t next_ = 0;
  uint64_t serving_ = 0;
  std::thread::id owner_;
  int depth_ = 0;
};

}  // namespace zc
