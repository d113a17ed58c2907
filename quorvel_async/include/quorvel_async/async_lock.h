#pragma once

#include <coroutine>
#include <cstddef>
#include <list>
#include <optional>

namespace quorvel {

// Asynchronous mutual exclusion on one event loop: waiters are served in arrival order, one at a time.
// Not reentrant: a holder that locks again waits for itself forever.
//
//   auto guard = co_await lock.lock();
//
// The lock must outlive its holders and waiters.
class AsyncLock {
 public:
  class Guard {
   public:
    Guard() = default;
    Guard(Guard&& other) noexcept : lock_(other.lock_) { other.lock_ = nullptr; }
    Guard& operator=(Guard&& other) noexcept;
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;
    ~Guard() { unlock(); }

    // Gives the lock to the next waiter (if any) now, before the guard goes.
    void unlock();
    bool ownsLock() const { return lock_ != nullptr; }

   private:
    friend class AsyncLock;
    explicit Guard(AsyncLock* lock) : lock_(lock) {}
    AsyncLock* lock_ = nullptr;
  };

  class LockAwaitable {
   public:
    explicit LockAwaitable(AsyncLock& lock) : lock_(lock) {}
    // Movable only before it is awaited (the coroutine machinery may move it into place).
    LockAwaitable(LockAwaitable&& other) noexcept : lock_(other.lock_) {}
    LockAwaitable& operator=(const LockAwaitable&) = delete;
    ~LockAwaitable();

    bool await_ready() noexcept;
    void await_suspend(std::coroutine_handle<> handle);
    Guard await_resume() noexcept { return Guard(&lock_); }

   private:
    friend class AsyncLock;
    AsyncLock& lock_;
    std::coroutine_handle<> handle_;
    std::optional<std::list<LockAwaitable*>::iterator> position_;
  };

  AsyncLock() = default;
  AsyncLock(const AsyncLock&) = delete;
  AsyncLock& operator=(const AsyncLock&) = delete;

  [[nodiscard]] LockAwaitable lock() { return LockAwaitable(*this); }
  // The lock at once if it is free and nobody waits, otherwise nothing.
  [[nodiscard]] std::optional<Guard> tryLock();

  bool isLocked() const { return locked_; }
  std::size_t waiterCount() const { return waiters_.size(); }

 private:
  void release();

  bool locked_ = false;
  std::list<LockAwaitable*> waiters_;
};

}  // namespace quorvel
