#include "quorvel_async/async_lock.h"

namespace quorvel {

AsyncLock::Guard& AsyncLock::Guard::operator=(Guard&& other) noexcept {
  if (this != &other) {
    unlock();
    lock_ = other.lock_;
    other.lock_ = nullptr;
  }
  return *this;
}

void AsyncLock::Guard::unlock() {
  if (auto* lock = lock_) {
    lock_ = nullptr;
    lock->release();
  }
}

AsyncLock::LockAwaitable::~LockAwaitable() {
  // A waiter whose coroutine is destroyed leaves the queue.
  if (position_) lock_.waiters_.erase(*position_);
}

bool AsyncLock::LockAwaitable::await_ready() noexcept {
  if (lock_.locked_ || !lock_.waiters_.empty()) return false;
  lock_.locked_ = true;
  return true;
}

void AsyncLock::LockAwaitable::await_suspend(std::coroutine_handle<> handle) {
  handle_ = handle;
  position_ = lock_.waiters_.insert(lock_.waiters_.end(), this);
}

std::optional<AsyncLock::Guard> AsyncLock::tryLock() {
  if (locked_ || !waiters_.empty()) return std::nullopt;
  locked_ = true;
  return Guard(this);
}

void AsyncLock::release() {
  if (waiters_.empty()) {
    locked_ = false;
    return;
  }
  // The lock passes straight to the first waiter; nobody can slip in between.
  LockAwaitable* next = waiters_.front();
  waiters_.pop_front();
  next->position_.reset();
  next->handle_.resume();
}

}  // namespace quorvel
