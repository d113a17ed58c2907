/*
 * Races a coroutine task against a scheduler timer. withTimeout starts runInto, which stores the
 * task's value or exception in a RaceState, then waits on RaceAwaitable, whose timer callback
 * shares that state. Once the caller is suspended, the side that ends first takes the waiter
 * handle and resumes it; the other then finds none. The state has no lock, so both sides must end
 * on the same thread.
 */
#pragma once

#include <coroutine>
#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

#include <qcoro/qcorotask.h>

#include "quorvel_async/scheduler.h"

namespace quorvel {

namespace detail {

// std::optional cannot hold void, so a void task records a bool instead.
template <typename T>
struct RaceState {
  using Value = std::conditional_t<std::is_void_v<T>, bool, T>;
  std::optional<Value> value;
  std::exception_ptr error;
  bool finished = false;
  bool timedOut = false;
  std::coroutine_handle<> waiter;

  void finish() {
    finished = true;
    // Cleared before resuming, because withTimeout runs on inside this call.
    if (waiter && !timedOut) std::exchange(waiter, {}).resume();
  }
};

template <typename T>
QCoro::Task<> runInto(QCoro::Task<T> task, std::shared_ptr<RaceState<T>> state) {
  try {
    if constexpr (std::is_void_v<T>) {
      co_await std::move(task);
      state->value.emplace(true);
    } else {
      state->value.emplace(co_await std::move(task));
    }
  } catch (...) {
    // Caught so that finish() is still reached and the caller wakes now, not at the limit.
    state->error = std::current_exception();
  }
  state->finish();
}

template <typename T>
class RaceAwaitable {
 public:
  RaceAwaitable(std::shared_ptr<RaceState<T>> state, Scheduler& scheduler, std::int64_t limitMs)
      : state_(std::move(state)), scheduler_(scheduler), limitMs_(limitMs) {}
  // Leaves timer_ behind, so a move is valid only before await_suspend has started it.
  RaceAwaitable(RaceAwaitable&& other) noexcept
      : state_(other.state_), scheduler_(other.scheduler_), limitMs_(other.limitMs_) {}
  RaceAwaitable& operator=(const RaceAwaitable&) = delete;
  ~RaceAwaitable() { timer_.cancel(); }

  // A task that ended without suspending skips the timer, so even with a limit of 0 its value is
  // returned.
  bool await_ready() const noexcept { return state_->finished; }
  void await_suspend(std::coroutine_handle<> handle) {
    state_->waiter = handle;
    timer_ = scheduler_.singleShot(limitMs_, [state = state_] {
      if (state->finished || !state->waiter) return;
      state->timedOut = true;
      std::exchange(state->waiter, {}).resume();
    });
  }
  void await_resume() const noexcept {}

 private:
  std::shared_ptr<RaceState<T>> state_;
  Scheduler& scheduler_;
  std::int64_t limitMs_;
  TimerHandle timer_;
};

}  // namespace detail

// Waits for `task` at most `limitMs` on the scheduler's clock. Empty when the limit ran out first; the
// task itself then runs on and its result is dropped. An exception of the task is rethrown.
// For a Task<void> the value is `true`.
template <typename T>
QCoro::Task<std::optional<typename detail::RaceState<T>::Value>> withTimeout(
    QCoro::Task<T> task, std::int64_t limitMs, Scheduler& scheduler = Scheduler::instance()) {
  auto state = std::make_shared<detail::RaceState<T>>();
  auto runner = detail::runInto<T>(std::move(task), state);
  co_await detail::RaceAwaitable<T>(state, scheduler, limitMs);
  if (state->timedOut) co_return std::nullopt;
  if (state->error) std::rethrow_exception(state->error);
  co_return std::move(state->value);
}

}  // namespace quorvel
