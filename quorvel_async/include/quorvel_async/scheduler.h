#pragma once

#include <coroutine>
#include <cstdint>
#include <functional>
#include <memory>

namespace quorvel {

class Scheduler;

// Handle on a pending single-shot or periodic timer. Copies share the timer; dropping a handle does not
// cancel it (use ScopedTimer for that).
class TimerHandle {
 public:
  TimerHandle() = default;

  void cancel();
  bool isActive() const { return state_ && state_->active; }

  // For scheduler implementations.
  struct State {
    bool active = true;
    std::function<void()> onCancel;
  };
  explicit TimerHandle(std::shared_ptr<State> state) : state_(std::move(state)) {}
  const std::shared_ptr<State>& state() const { return state_; }

 private:
  std::shared_ptr<State> state_;
};

// Cancels its timer when it goes, so a callback never outlives the object that owns it.
class ScopedTimer {
 public:
  ScopedTimer() = default;
  ScopedTimer(TimerHandle handle) : handle_(std::move(handle)) {}  // NOLINT(google-explicit-constructor)
  ScopedTimer(ScopedTimer&& other) noexcept : handle_(std::move(other.handle_)) { other.handle_ = {}; }
  ScopedTimer& operator=(ScopedTimer&& other) noexcept;
  ScopedTimer(const ScopedTimer&) = delete;
  ScopedTimer& operator=(const ScopedTimer&) = delete;
  ~ScopedTimer() { handle_.cancel(); }

  void cancel() { handle_.cancel(); }
  bool isActive() const { return handle_.isActive(); }

 private:
  TimerHandle handle_;
};

// Awaitable returned by Scheduler::sleep. The timer is cancelled if the awaiting coroutine is destroyed
// while it sleeps.
class SleepAwaitable {
 public:
  SleepAwaitable(Scheduler& scheduler, std::int64_t delayMs) : scheduler_(scheduler), delayMs_(delayMs) {}
  // Movable only before it is awaited (the coroutine machinery may move it into place).
  SleepAwaitable(SleepAwaitable&& other) noexcept : scheduler_(other.scheduler_), delayMs_(other.delayMs_) {}
  SleepAwaitable& operator=(const SleepAwaitable&) = delete;
  ~SleepAwaitable() { timer_.cancel(); }

  bool await_ready() const noexcept { return false; }
  void await_suspend(std::coroutine_handle<> handle);
  void await_resume() const noexcept {}

 private:
  Scheduler& scheduler_;
  std::int64_t delayMs_;
  TimerHandle timer_;
};

// Every timer, delay and "now" of the program goes through this interface, so tests can run on virtual
// time. Callbacks run on the thread of the event loop that owns the scheduler.
class Scheduler {
 public:
  using Callback = std::function<void()>;

  virtual ~Scheduler();

  // Wall-clock time in milliseconds since the Unix epoch.
  virtual std::int64_t nowMs() const = 0;

  // Runs `callback` once after `delayMs` (0 or less: in a later turn of the loop, never inline).
  virtual TimerHandle singleShot(std::int64_t delayMs, Callback callback) = 0;

  // Runs `callback` every `intervalMs` (at least 1 ms) until cancelled.
  virtual TimerHandle periodic(std::int64_t intervalMs, Callback callback) = 0;

  // co_await scheduler.sleep(5000);
  SleepAwaitable sleep(std::int64_t delayMs) { return SleepAwaitable(*this, delayMs); }

  // The process-wide scheduler. Until one is set, a QtScheduler made on first use.
  static Scheduler& instance();
  // Makes `scheduler` the process-wide one (nullptr: back to the default). Not owned.
  static void setInstance(Scheduler* scheduler);
};

// Sets the process-wide scheduler for a scope (tests), restoring the previous one afterwards.
class ScopedSchedulerInstance {
 public:
  explicit ScopedSchedulerInstance(Scheduler& scheduler);
  ~ScopedSchedulerInstance();
  ScopedSchedulerInstance(const ScopedSchedulerInstance&) = delete;
  ScopedSchedulerInstance& operator=(const ScopedSchedulerInstance&) = delete;

 private:
  Scheduler* previous_;
};

}  // namespace quorvel
