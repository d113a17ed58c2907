/*
 * Simulates time with a clock that moves only when told to. Timers wait in a queue ordered by due
 * time, then by a running sequence number, so equal times fire in the order they were armed. The
 * advancing calls share runNextUpTo, which moves the clock to the first due entry and runs it.
 */
#include "quorvel_async/virtual_scheduler.h"

#include <algorithm>

namespace quorvel {

VirtualScheduler::VirtualScheduler(std::int64_t startMs)
    : now_(startMs), alive_(std::make_shared<bool>(true)) {}

VirtualScheduler::~VirtualScheduler() {
  *alive_ = false;
  for (auto& [key, entry] : queue_) entry.state->active = false;
}

TimerHandle VirtualScheduler::singleShot(std::int64_t delayMs, Callback callback) {
  return add(now_ + std::max<std::int64_t>(delayMs, 0), 0, std::move(callback));
}

TimerHandle VirtualScheduler::periodic(std::int64_t intervalMs, Callback callback) {
  const std::int64_t interval = std::max<std::int64_t>(intervalMs, 1);
  return add(now_ + interval, interval, std::move(callback));
}

TimerHandle VirtualScheduler::add(std::int64_t dueMs, std::int64_t intervalMs, Callback callback) {
  auto state = std::make_shared<TimerHandle::State>();
  const Key key{dueMs, sequence_++};
  // A handle may outlive the scheduler; its cancel then finds the flag false or gone and leaves
  // queue_ alone.
  std::weak_ptr<bool> alive = alive_;
  // Cancelling drops the entry at once, so pendingCount() and runUntilIdle() see only live timers.
  state->onCancel = [this, alive, key] {
    if (auto a = alive.lock(); a && *a) queue_.erase(key);
  };
  queue_.emplace(key, Entry{intervalMs, std::move(callback), state});
  return TimerHandle(std::move(state));
}

bool VirtualScheduler::runNextUpTo(std::int64_t limitMs) {
  if (queue_.empty() || queue_.begin()->first.first > limitMs) return false;
  auto node = queue_.extract(queue_.begin());
  Entry& entry = node.mapped();
  now_ = std::max(now_, node.key().first);
  if (entry.intervalMs > 0) {
    // Re-arm before calling, so the callback may cancel its own timer.
    const Key next{node.key().first + entry.intervalMs, sequence_++};
    std::weak_ptr<bool> alive = alive_;
    entry.state->onCancel = [this, alive, next] {
      if (auto a = alive.lock(); a && *a) queue_.erase(next);
    };
    // Run from a copy, since cancelling inside the callback erases the queue entry that holds the
    // other one.
    Callback callback = entry.callback;
    queue_.emplace(next, Entry{entry.intervalMs, std::move(entry.callback), entry.state});
    callback();
  } else {
    entry.state->active = false;
    entry.state->onCancel = nullptr;
    entry.callback();
  }
  return true;
}

void VirtualScheduler::advanceTo(std::int64_t timeMs) {
  const std::int64_t target = std::max(now_, timeMs);
  while (runNextUpTo(target)) {
  }
  now_ = target;
}

void VirtualScheduler::advanceBy(std::int64_t ms) { advanceTo(now_ + std::max<std::int64_t>(ms, 0)); }

bool VirtualScheduler::runUntilIdle(std::int64_t limitMs) {
  // Relative to the clock: at 100 with limitMs 50, timers due up to 150 run.
  const std::int64_t limit = now_ + limitMs;
  while (runNextUpTo(limit)) {
  }
  return queue_.empty();
}

std::size_t VirtualScheduler::pendingCount() const { return queue_.size(); }

}  // namespace quorvel
