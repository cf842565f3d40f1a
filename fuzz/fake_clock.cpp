// The counter and sleep of the fuzz builds: the fake line's virtual clock, so that waiting
// costs nothing; the real clock while recording against a real reader.
#include <time.h>

#include "fake_line.h"
#include "platform/clock.h"

namespace rdr::platform {

namespace {
constexpr int64_t kNsPerSecond = 1000000000;
constexpr int64_t kNsPerMs = 1000000;
}  // namespace

bool CounterFrequency(int64_t& ticksPerSecond) {
  ticksPerSecond = kNsPerSecond;
  return true;
}

bool CounterValue(int64_t& ticks) {
  if (fuzz::Line().recording) {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    ticks = static_cast<int64_t>(now.tv_sec) * kNsPerSecond + now.tv_nsec;
    return true;
  }
  // Each look at the clock costs a little, so that a loop that only watches it still ends.
  fuzz::Line().nowNs += 1000;
  ticks = fuzz::Line().nowNs;
  return true;
}

void SleepMs(uint32_t milliseconds) {
  if (fuzz::Line().recording) {
    timespec remaining{static_cast<time_t>(milliseconds / 1000),
                       static_cast<long>(milliseconds % 1000) * 1000000L};
    nanosleep(&remaining, &remaining);
    return;
  }
  fuzz::Line().nowNs += static_cast<int64_t>(milliseconds) * kNsPerMs;
}

}  // namespace rdr::platform
