// High-resolution counter and sleep.
#pragma once

#include <cstdint>

namespace rdr::platform {

// QueryPerformanceFrequency / QueryPerformanceCounter. Both return false when the counter
// is not available; the value is still written (0).
bool CounterFrequency(int64_t& ticksPerSecond);
bool CounterValue(int64_t& ticks);

void SleepMs(uint32_t milliseconds);

}  // namespace rdr::platform
