/*
 * Runs n indexed jobs on the calling thread and short-lived helpers, all drawing indices from one
 * shared counter.
 */
#include "quorvel_async/fan_out.h"

#include <QThread>

#include <algorithm>
#include <atomic>
#include <exception>
#include <thread>
#include <vector>

namespace quorvel {

// Qt counts the affinity on Linux.
int usableProcessors() { return std::max(1, QThread::idealThreadCount()); }

void fanOut(std::size_t n, const std::function<void(std::size_t)>& job, int width) {
  std::atomic<std::size_t> next{0};
  std::vector<std::exception_ptr> failures(n);
  const auto work = [&] {
    for (std::size_t i; (i = next.fetch_add(1)) < n;) {
      try {
        job(i);
      } catch (...) {
        // Each index has its own slot, so threads write without a lock and the lowest failing
        // index is rethrown.
        failures[i] = std::current_exception();
      }
    }
  };
  const auto threads = static_cast<std::size_t>(std::max(1, width > 0 ? width : usableProcessors()));
  // The caller works too: n = 50 with width 3 gives 2 helpers, n = 1 none.
  const std::size_t helpers = std::min<std::size_t>(n > 0 ? n - 1 : 0, threads - 1);
  std::vector<std::thread> others;
  others.reserve(helpers);
  for (std::size_t k = 0; k < helpers; ++k) others.emplace_back(work);
  work();
  for (auto& t : others) t.join();
  for (const auto& f : failures)
    if (f) std::rethrow_exception(f);
}

}  // namespace quorvel
