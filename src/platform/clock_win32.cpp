/*
 * Wraps the Windows performance counter and Sleep, storing 0 when a counter call fails.
 */
#include <windows.h>

#include "platform/clock.h"

namespace rdr::platform {

bool CounterFrequency(int64_t& ticksPerSecond) {
  LARGE_INTEGER value;
  value.QuadPart = 0;
  const bool ok = QueryPerformanceFrequency(&value) != 0;
  ticksPerSecond = ok ? value.QuadPart : 0;
  return ok;
}

// Ticks mean nothing alone: divide the difference of two values by CounterFrequency's result to
// get seconds.
bool CounterValue(int64_t& ticks) {
  LARGE_INTEGER value;
  value.QuadPart = 0;
  const bool ok = QueryPerformanceCounter(&value) != 0;
  ticks = ok ? value.QuadPart : 0;
  return ok;
}

void SleepMs(uint32_t milliseconds) {
  Sleep(milliseconds);
}

}  // namespace rdr::platform
