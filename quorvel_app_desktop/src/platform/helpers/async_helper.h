#pragma once

#include <qcoro/qcorotask.h>
#include <cstdint>
#include <functional>
#include <type_traits>

#include "quorvel_async/scheduler.h"
#include "quorvel_async/timeout.h"
#include "zorp_exception/errors.h"

class AsyncHelper {
 public:
  static constexpr std::int64_t kRetryTimeoutMs = 15000;

  // Starts the action and waits for it at most 15 s; a try that times out is abandoned (its late result
  // is ignored) and the action started again at once, at most `retries` tries in all. Any other failure
  // ends the call at once. The last time-out ends it with zorp::TimeoutException.
  template <typename T>
  static QCoro::Task<T> retryTimeout(std::function<QCoro::Task<T>()> action, int retries = 5,
                                     quorvel::Scheduler* scheduler = nullptr) {
    quorvel::Scheduler& clock = scheduler ? *scheduler : quorvel::Scheduler::instance();
    for (int left = retries < 1 ? 1 : retries;; --left) {
      auto result = co_await quorvel::withTimeout(action(), kRetryTimeoutMs, clock);
      if (result) {
        if constexpr (std::is_void_v<T>) {
          co_return;
        } else {
          co_return std::move(*result);
        }
      }
      if (left <= 1) throw zorp::TimeoutException("Future not completed");
    }
  }
};
