#pragma once

#include <algorithm>
#include <coroutine>
#include <memory>
#include <utility>
#include <vector>

namespace quorvel {

// One awaited outcome, ended once (by its answer, a time limit or an abort); later ends are ignored.
// Awaited by one caller at a time, in the thread that ends it.
template <typename T>
struct Pending {
  T outcome{};
  bool ended = false;
  std::coroutine_handle<> waiter;

  void finish(T value) {
    if (ended) return;
    ended = true;
    outcome = std::move(value);
    if (waiter) std::exchange(waiter, {}).resume();
  }

  struct Awaiter {
    Pending& pending;
    bool await_ready() const noexcept { return pending.ended; }
    void await_suspend(std::coroutine_handle<> caller) noexcept { pending.waiter = caller; }
    T await_resume() noexcept { return std::move(pending.outcome); }
  };
  Awaiter operator co_await() noexcept { return Awaiter{*this}; }
};

// A waiting call on its owner's open list for as long as the call's frame lives. Should the frame go
// while it waits, the call leaves the list and a late answer resumes nothing.
template <typename P>
class OpenCall {
 public:
  OpenCall(std::vector<std::shared_ptr<P>>& open, std::shared_ptr<P> pending)
      : open_(open), pending_(std::move(pending)) {
    open_.push_back(pending_);
  }
  ~OpenCall() {
    pending_->waiter = {};
    open_.erase(std::remove(open_.begin(), open_.end(), pending_), open_.end());
  }
  OpenCall(const OpenCall&) = delete;
  OpenCall& operator=(const OpenCall&) = delete;

 private:
  std::vector<std::shared_ptr<P>>& open_;
  std::shared_ptr<P> pending_;
};

// Ends every open call that `which` picks with `outcome`. A caller resumed here may open or end others:
// each is looked at again before it is ended.
template <typename P, typename T, typename Which>
void finishOpen(const std::vector<std::shared_ptr<P>>& open, const T& outcome, Which which) {
  const std::vector<std::shared_ptr<P>> now = open;
  for (const auto& pending : now) {
    if (!pending->ended && which(*pending)) pending->finish(outcome);
  }
}

}  // namespace quorvel
