#pragma once

#include <cstdint>

namespace utils {

// Monotonic milliseconds and pauses. A process may run them on a clock of its own (the instrument
// simulator does, so that long waits cost nothing in tests); otherwise the steady clock.
uint64_t NowMs();
void SleepMs(uint32_t ms);
// True when NowMs() runs on such a clock; it then moves only when something advances it.
bool ClockIsVirtual();

}  // namespace utils
