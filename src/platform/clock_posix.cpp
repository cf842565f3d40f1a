/*
 * Reads time as nanoseconds of the monotonic clock, which makes the frequency a constant, and
 * sleeps with nanosleep.
 */
#include <time.h>

#include <cerrno>

#include "platform/clock.h"

namespace rdr::platform {
namespace {
constexpr int64_t kNsPerSecond = 1000000000;
}  // namespace

// The counter is CLOCK_MONOTONIC in nanoseconds.
bool CounterFrequency(int64_t& ticksPerSecond) {
  ticksPerSecond = kNsPerSecond;
  return true;
}

bool CounterValue(int64_t& ticks) {
  timespec now{};
  if (clock_gettime(CLOCK_MONOTONIC, &now) != 0) {
    ticks = 0;
    return false;
  }
  ticks = static_cast<int64_t>(now.tv_sec) * kNsPerSecond + now.tv_nsec;
  return true;
}

void SleepMs(uint32_t milliseconds) {
  // The nanosecond part must stay below one second, hence the split: 1500 ms becomes 1 s and
  // 500000000 ns.
  timespec remaining{static_cast<time_t>(milliseconds / 1000),
                     static_cast<long>(milliseconds % 1000) * 1000000L};
  // nanosleep stores the time still to sleep in `remaining`, so a signal resumes the pause and
  // does not restart it.
  while (nanosleep(&remaining, &remaining) != 0 && errno == EINTR) {
  }
}

}  // namespace rdr::platform
