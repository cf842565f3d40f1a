// The Win32 read time-outs over any source that can wait for input and hand out what has
// arrived: a POSIX terminal and a network socket both read through this one loop, so a
// socket ends a read exactly where a tty would.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "platform/serial_port.h"

namespace rdr::platform {

inline constexpr int64_t kNsPerMs = 1000000;
// Longest wait a read computes with; keeps the nanosecond arithmetic far from overflow.
inline constexpr uint64_t kLongestWaitMs = 1000000000000ull;

// Source: bool Fill(uint8_t* into, size_t capacity, bool afterReady, size_t& got) puts up to
// `capacity` bytes into `into` without waiting and sets `got` to their count, 0 for none yet;
// false when the line is gone (hang-up, closed connection, failed call). `afterReady` says
// Wait has just called the source ready.
// bool Wait(int64_t waitNs, bool& ready) waits up to `waitNs` (negative: without end) for
// input or a hang-up; false when the wait itself fails. int64_t NowNs() is a monotonic clock.
//
// The total time-out runs from the call, the interval from the last byte received, and
// neither starts before there is a reason for it.
template <class Source>
size_t TimedRead(Source& source, ReadAhead& ahead, const ReadTimeouts& t, uint8_t* buffer,
                 size_t count) {
  if (buffer == nullptr || count == 0) return 0;
  // Served from the read-ahead alone: no time-out can run out, so no clock is read.
  if (ahead.Buffered() >= count) {
    std::memcpy(buffer, ahead.bytes + ahead.pos, count);
    ahead.pos += count;
    return count;
  }
  const bool atOnce =
      t.interval == ReadTimeouts::kReturnAtOnce && t.totalMultiplier == 0 && t.totalConstant == 0;
  const bool useTotal = t.totalMultiplier != 0 || t.totalConstant != 0;
  const bool useInterval = !atOnce && t.interval != 0;
  const uint64_t totalMs = std::min<uint64_t>(
      static_cast<uint64_t>(t.totalMultiplier) * count + t.totalConstant, kLongestWaitMs);
  const int64_t intervalNs = static_cast<int64_t>(t.interval) * kNsPerMs;

  size_t got = 0;
  // Set at the first clock reading, which comes before any wait: the total runs from there.
  int64_t deadline = -1;
  int64_t lastByte = -1;
  bool ready = false;
  // A read that may wait polls first: after a command its answer is seldom there yet, and a
  // read that finds nothing is a system call for nothing.
  const bool readFirst = atOnce;
  for (;;) {
    if (ahead.pos == ahead.len && (readFirst || ready)) {
      size_t n = 0;
      if (!source.Fill(ahead.bytes, kReadAheadSize, ready, n)) return got;
      ahead.pos = 0;
      ahead.len = n;
    }
    const bool took = ahead.pos < ahead.len;
    if (took) {
      const size_t take = std::min(count - got, ahead.len - ahead.pos);
      std::memcpy(buffer + got, ahead.bytes + ahead.pos, take);
      ahead.pos += take;
      got += take;
      if (got == count) return got;
    }
    if (atOnce) return got;

    const int64_t now = source.NowNs();
    if (deadline < 0) deadline = now + static_cast<int64_t>(totalMs) * kNsPerMs;
    if (took) lastByte = now;
    int64_t wait = -1;
    if (useTotal) {
      if (now >= deadline) return got;
      wait = deadline - now;
    }
    if (useInterval && lastByte >= 0) {
      const int64_t quiet = lastByte + intervalNs;
      if (now >= quiet) return got;
      wait = wait < 0 ? quiet - now : std::min(wait, quiet - now);
    }
    ready = false;
    if (!source.Wait(wait, ready)) return got;
  }
}

}  // namespace rdr::platform
