/*
 * Keeps the process-wide current scheduler, falling back to a Qt one made on first use, and holds
 * the shared cancelling and sleeping logic.
 */
#include "quorvel_async/scheduler.h"

#include <memory>

#include "quorvel_async/qt_scheduler.h"

namespace quorvel {

namespace {
Scheduler* g_current = nullptr;
std::unique_ptr<QtScheduler> g_default;
}  // namespace

void TimerHandle::cancel() {
  if (!state_ || !state_->active) return;
  // Cleared before onCancel runs, so a second or nested cancel returns above.
  state_->active = false;
  if (auto onCancel = std::move(state_->onCancel)) onCancel();
}

ScopedTimer& ScopedTimer::operator=(ScopedTimer&& other) noexcept {
  if (this != &other) {
    // The timer held so far ends here instead of running on without an owner.
    handle_.cancel();
    handle_ = std::move(other.handle_);
    other.handle_ = {};
  }
  return *this;
}

void SleepAwaitable::await_suspend(std::coroutine_handle<> handle) {
  timer_ = scheduler_.singleShot(delayMs_, [handle] { handle.resume(); });
}

Scheduler::~Scheduler() = default;

Scheduler& Scheduler::instance() {
  if (g_current) return *g_current;
  if (!g_default) g_default = std::make_unique<QtScheduler>();
  return *g_default;
}

void Scheduler::setInstance(Scheduler* scheduler) { g_current = scheduler; }

// Scopes nest if they end in reverse order, each restoring what it found.
ScopedSchedulerInstance::ScopedSchedulerInstance(Scheduler& scheduler) : previous_(g_current) {
  Scheduler::setInstance(&scheduler);
}

ScopedSchedulerInstance::~ScopedSchedulerInstance() { Scheduler::setInstance(previous_); }

}  // namespace quorvel
