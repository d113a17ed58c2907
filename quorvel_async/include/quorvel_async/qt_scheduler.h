#pragma once

#include <QPointer>

#include "quorvel_async/scheduler.h"

namespace quorvel {

// The program's scheduler: Qt timers on the event loop of the thread that made it.
class QtScheduler final : public Scheduler {
 public:
  QtScheduler();
  ~QtScheduler() override;
  QtScheduler(const QtScheduler&) = delete;
  QtScheduler& operator=(const QtScheduler&) = delete;

  std::int64_t nowMs() const override;
  TimerHandle singleShot(std::int64_t delayMs, Callback callback) override;
  TimerHandle periodic(std::int64_t intervalMs, Callback callback) override;

 private:
  TimerHandle start(std::int64_t intervalMs, bool repeat, Callback callback);

  // Parent of every timer, so they go with the scheduler; a child of the application object, so they
  // also go when the application does, before static destruction.
  QPointer<QObject> owner_;
};

}  // namespace quorvel
