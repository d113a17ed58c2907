/*
 * Puts timers on Qt's event loop, all tied to one owner object, so that deleting the owner drops
 * whatever is still pending. A handle and its pending callback share one state: cancelling clears
 * active, which the callback checks before it runs.
 */
#include "quorvel_async/qt_scheduler.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <algorithm>
#include <limits>

namespace quorvel {

QtScheduler::QtScheduler() : owner_(new QObject(QCoreApplication::instance())) {}

// The owner may already have gone with the application, its parent; the pointer is then null and
// the delete does nothing.
QtScheduler::~QtScheduler() { delete owner_.data(); }

std::int64_t QtScheduler::nowMs() const { return QDateTime::currentMSecsSinceEpoch(); }

TimerHandle QtScheduler::singleShot(std::int64_t delayMs, Callback callback) {
  if (delayMs <= 0) {
    // Posted events keep the order in which zero-delay callbacks were made.
    auto state = std::make_shared<TimerHandle::State>();
    if (!owner_) {
      state->active = false;
      return TimerHandle(std::move(state));
    }
    QMetaObject::invokeMethod(
        owner_.data(),
        [state, callback = std::move(callback)] {
          if (!state->active) return;
          state->active = false;
          state->onCancel = nullptr;
          callback();
        },
        Qt::QueuedConnection);
    return TimerHandle(std::move(state));
  }
  return start(delayMs, false, std::move(callback));
}

TimerHandle QtScheduler::periodic(std::int64_t intervalMs, Callback callback) {
  return start(std::max<std::int64_t>(intervalMs, 1), true, std::move(callback));
}

TimerHandle QtScheduler::start(std::int64_t intervalMs, bool repeat, Callback callback) {
  auto state = std::make_shared<TimerHandle::State>();
  // After the application has gone nothing runs any more.
  if (!owner_) {
    state->active = false;
    return TimerHandle(std::move(state));
  }
  auto* timer = new QTimer(owner_.data());
  timer->setTimerType(Qt::PreciseTimer);
  timer->setSingleShot(!repeat);
  // QTimer takes an int, so longer delays are capped at about 24.8 days.
  timer->setInterval(static_cast<int>(std::min<std::int64_t>(intervalMs, std::numeric_limits<int>::max())));
  QPointer<QTimer> guard(timer);
  state->onCancel = [guard] {
    if (guard) {
      guard->stop();
      // A cancel may come from inside this timer's own callback, so the timer is deleted later and
      // not under the running slot.
      guard->deleteLater();
    }
  };
  QObject::connect(timer, &QTimer::timeout, timer, [state, repeat, guard, callback = std::move(callback)] {
    if (!state->active) return;
    if (!repeat) {
      // Marked spent before the callback runs, so a cancel from inside it returns at once.
      state->active = false;
      state->onCancel = nullptr;
      if (guard) guard->deleteLater();
    }
    // A periodic callback may cancel itself; keep it alive while it runs.
    Callback keep = callback;
    keep();
  });
  timer->start();
  return TimerHandle(std::move(state));
}

}  // namespace quorvel
