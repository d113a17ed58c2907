#pragma once

#include <cstddef>
#include <functional>

namespace quorvel {

// The processors this process may run on (its affinity, so a run under taskset gets its share).
int usableProcessors();

// Runs job(0) .. job(n - 1), each once, on up to `width` threads (0: one a usable processor), the calling
// thread among them; returns once every job has ended, and then throws again the first failure by index.
void fanOut(std::size_t n, const std::function<void(std::size_t)>& job, int width = 0);

}  // namespace quorvel
