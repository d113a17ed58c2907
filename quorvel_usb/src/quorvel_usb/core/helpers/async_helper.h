#pragma once

#include <qcoro/qcorotask.h>
#include <cstdint>
#include <exception>
#include <functional>
#include <string>
#include <type_traits>

#include "quorvel_async/scheduler.h"
#include "quorvel_async/timeout.h"
#include "zorp_exception/errors.h"

namespace quorvel_usb {

// The retry rule of every device call.
class AsyncHelper {
 public:
  static constexpr std::int64_t kDefaultDelayMs = 100;
  static constexpr int kDefaultRetries = 5;
  // The plugin's text for an instrument that cannot be reached: no further try.
  static constexpr const char* kUnreachableText = "Unable to send packet to device";
  // One try, this long, for calls that are not safe to repeat (a late first try may still run).
  static constexpr std::int64_t kSingleTryDelayMs = 2000;

  // Runs fn and waits for it at most delayMs; on any failure (the time limit included) tries again at
  // once, retries tries in all, unless the failure's text says the instrument cannot be reached. The
  // last failure goes to the caller. A try abandoned on its limit runs on; its result is dropped.
  template <typename T>
  static QCoro::Task<T> retry(std::function<QCoro::Task<T>()> fn, std::int64_t delayMs = kDefaultDelayMs,
                              int retries = kDefaultRetries) {
    for (int left = retries;; --left) {
      std::exception_ptr error;
      try {
        auto coTask0 = quorvel::withTimeout(fn(), delayMs, quorvel::Scheduler::instance());
        auto result = co_await std::move(coTask0);
        if (result) {
          if constexpr (std::is_void_v<T>) {
            co_return;
          } else {
            co_return std::move(*result);
          }
        }
        error = std::make_exception_ptr(zorp::TimeoutException("Future not completed"));
      } catch (...) {
        error = std::current_exception();
      }
      if (left <= 1 || errorText(error).find(kUnreachableText) != std::string::npos) {
        std::rethrow_exception(error);
      }
    }
  }

  // One try with the longer limit.
  template <typename T>
  static QCoro::Task<T> once(std::function<QCoro::Task<T>()> fn) {
    return retry<T>(std::move(fn), kSingleTryDelayMs, 1);
  }

  static std::string errorText(const std::exception_ptr& error) {
    try {
      std::rethrow_exception(error);
    } catch (const std::exception& e) {
      return e.what();
    } catch (...) {
      return {};
    }
  }
};

}  // namespace quorvel_usb
