// Countdown and stopwatch on the high-resolution counter.
#pragma once

#include <cstdint>

namespace rdr {

struct PrecisionTimer {
  uint8_t available = 0;  // 1 when the counter works
  int64_t countdownLast = 0;
  int64_t frequency = 0;          // ticks per second
  double countdownRemaining = 0;  // seconds
  int64_t stopwatchLast = 0;
  double stopwatchElapsed = 0;  // seconds

  PrecisionTimer();

  // Clears both clocks and starts a countdown of `ms` milliseconds from now.
  void Start(double ms);
  bool CountdownExpired();
  // The countdown's time left in milliseconds (0 once it has run out), and more time on it.
  double CountdownRemainingMs();
  void CountdownExtend(double ms) { countdownRemaining += ms / 1000.0; }
  void StopwatchUpdate();
  // StopwatchUpdate, then the elapsed time in milliseconds, in single precision.
  float StopwatchMs();
};

// Ticks between two counter readings; a counter that went backwards is taken to have
// wrapped at 24 bits.
int64_t CounterDelta(int64_t last, int64_t now);

}  // namespace rdr
