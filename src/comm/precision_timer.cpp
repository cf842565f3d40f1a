/*
 * Runs a countdown and a stopwatch on one tick counter, each brought up to date only when asked,
 * by the ticks since its own last reading, so Start has to come first.
 */
#include "comm/precision_timer.h"

#include "platform/clock.h"

namespace rdr {

namespace {
constexpr int64_t kCounterWrap = 0xFFFFFF;

int64_t Now() {
  int64_t ticks = 0;
  platform::CounterValue(ticks);
  return ticks;
}
}  // namespace

int64_t CounterDelta(int64_t last, int64_t now) {
  int64_t delta = now - last;
  if (now < last) delta += kCounterWrap;
  return delta;
}

PrecisionTimer::PrecisionTimer() {
  int64_t probe = 0;
  const bool haveFrequency = platform::CounterFrequency(frequency);
  available = (haveFrequency && platform::CounterValue(probe)) ? 1 : 0;
  countdownRemaining = 0;
}

void PrecisionTimer::Start(double ms) {
  stopwatchElapsed = 0;
  countdownRemaining = ms / 1000.0;
  countdownLast = Now();
  // Both clocks begin at the same reading but keep separate last readings, so asking one takes no
  // time from the other.
  stopwatchLast = countdownLast;
}

bool PrecisionTimer::CountdownExpired() {
  const int64_t now = Now();
  const int64_t delta = CounterDelta(countdownLast, now);
  countdownLast = now;
  // At 10,000,000 ticks a second, 50,000 ticks take off 0.005 s. With a frequency of 0 the
  // remaining time stays as it is and nothing is divided by zero.
  if (frequency > 0)
    countdownRemaining -= static_cast<double>(delta) / static_cast<double>(frequency);
  return countdownRemaining <= 0;
}

double PrecisionTimer::CountdownRemainingMs() {
  return CountdownExpired() ? 0.0 : countdownRemaining * 1000.0;
}

void PrecisionTimer::StopwatchUpdate() {
  const int64_t now = Now();
  const int64_t delta = CounterDelta(stopwatchLast, now);
  stopwatchLast = now;
  if (frequency > 0)
    stopwatchElapsed += static_cast<double>(delta) / static_cast<double>(frequency);
}

float PrecisionTimer::StopwatchMs() {
  StopwatchUpdate();
  return static_cast<float>(stopwatchElapsed * 1000.0);
}

}  // namespace rdr
