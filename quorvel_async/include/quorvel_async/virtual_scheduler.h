#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <utility>

#include "quorvel_async/scheduler.h"

namespace quorvel {

// Virtual time for tests: nothing runs until the test advances the clock. Timers due at the same moment
// run in the order they were made; a timer made by a callback for "now" runs in the same advance.
class VirtualScheduler final : public Scheduler {
 public:
  // 2024-01-01T00:00:00Z unless told otherwise.
  static constexpr std::int64_t kDefaultStartMs = 1704067200000;

  explicit VirtualScheduler(std::int64_t startMs = kDefaultStartMs);
  ~VirtualScheduler() override;

  std::int64_t nowMs() const override { return now_; }
  TimerHandle singleShot(std::int64_t delayMs, Callback callback) override;
  TimerHandle periodic(std::int64_t intervalMs, Callback callback) override;

  // Moves the clock forward by `ms`, running every timer that falls due on the way at its own time.
  void advanceBy(std::int64_t ms);
  // Moves the clock to `timeMs` (never backwards).
  void advanceTo(std::int64_t timeMs);
  // Runs what is due now (zero-delay posts and anything they post for now).
  void runPending() { advanceBy(0); }
  // Runs timers in time order until none is left or `limitMs` of virtual time has passed.
  // Returns false when the limit was reached with timers still pending (e.g. a periodic one).
  bool runUntilIdle(std::int64_t limitMs = 24LL * 3600 * 1000);

  // Timers still pending.
  std::size_t pendingCount() const;

 private:
  struct Entry {
    std::int64_t intervalMs;  // 0 for single-shot
    Callback callback;
    std::shared_ptr<TimerHandle::State> state;
  };
  using Key = std::pair<std::int64_t, std::uint64_t>;  // due time, sequence

  TimerHandle add(std::int64_t dueMs, std::int64_t intervalMs, Callback callback);
  bool runNextUpTo(std::int64_t limitMs);

  std::int64_t now_;
  std::uint64_t sequence_ = 0;
  std::map<Key, Entry> queue_;
  std::shared_ptr<bool> alive_;
};

}  // namespace quorvel
