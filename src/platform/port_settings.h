// The settings a port back end works with: the line state, the Win32-style read time-outs
// and the read-ahead buffer that lets one-byte reads cost no system call each.
#pragma once

#include <cstddef>
#include <cstdint>

namespace rdr::platform {

// What the channel sets in the device control block. The line is always 8N1 without flow
// control; only the rate and the two modem lines are ours to choose.
struct LineState {
  uint32_t baudRate = 9600;
  bool dtrEnable = true;   // DTR_CONTROL_ENABLE when true, DTR_CONTROL_DISABLE when false
  bool rtsEnable = false;  // RTS_CONTROL_ENABLE when true, RTS_CONTROL_DISABLE when false
};

// Read time-outs with the Win32 COMMTIMEOUTS meaning, in milliseconds:
// a read returns when the requested count is there, when `totalConstant` +
// `totalMultiplier` x count have passed, or when `interval` passes between two bytes.
// interval == kReturnAtOnce with both totals 0 returns at once with what is buffered.
struct ReadTimeouts {
  static constexpr uint32_t kReturnAtOnce = 0xFFFFFFFFu;
  uint32_t interval = 0;
  uint32_t totalMultiplier = 0;
  uint32_t totalConstant = 0;
};

// Longest device path that Open takes, terminating zero included.
inline constexpr size_t kMaxDevicePath = 160;
// Bytes the port takes from the OS in one call and hands out on later reads.
inline constexpr size_t kReadAheadSize = 4096;

// OpenError() of a network port whose host name has no address (there is no errno for it).
inline constexpr int kNameNotResolved = -2;

struct ReadAhead {
  size_t Buffered() const { return len - pos; }
  void Clear() {
    pos = 0;
    len = 0;
  }
  size_t pos = 0;
  size_t len = 0;
  uint8_t bytes[kReadAheadSize] = {};
};

}  // namespace rdr::platform
