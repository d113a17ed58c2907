#include "utils/clock.h"

#include <chrono>
#include <thread>

// Provided by a process that runs the plugin on a virtual clock; absent in the shipped program.
extern "C" uint64_t quorvel_virtual_clock_now_ms(void) __attribute__((weak));
extern "C" void quorvel_virtual_clock_sleep_ms(uint32_t ms) __attribute__((weak));

namespace utils {

bool ClockIsVirtual() {
  return quorvel_virtual_clock_now_ms != nullptr && quorvel_virtual_clock_sleep_ms != nullptr;
}

uint64_t NowMs() {
  if (ClockIsVirtual()) return quorvel_virtual_clock_now_ms();
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                   std::chrono::steady_clock::now().time_since_epoch())
                                   .count());
}

void SleepMs(uint32_t ms) {
  if (ClockIsVirtual()) {
    quorvel_virtual_clock_sleep_ms(ms);
    return;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

}  // namespace utils
