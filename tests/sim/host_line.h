// The host's end of the line for the simulator's tests, written with plain termios calls.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "rdrsim/sim.h"

namespace simtest {

using rdrsim::Bytes;

// Bounds for answers that should come (they come in a few ms) and for showing silence.
inline constexpr int kAnswerMs = 2000;
inline constexpr int kSilenceMs = 60;

class HostLine {
 public:
  explicit HostLine(const std::string& path);  // raw, 8N1, input flushed
  ~HostLine();
  HostLine(const HostLine&) = delete;
  HostLine& operator=(const HostLine&) = delete;

  bool Ok() const { return fd_ >= 0; }
  bool SetBaud(uint32_t baud);
  bool Write(const Bytes& bytes);
  bool Write(const std::string& text) { return Write(Bytes(text.begin(), text.end())); }
  // Reads until `count` bytes have come or `timeoutMs` has passed.
  Bytes Read(size_t count, int timeoutMs = kAnswerMs);
  // Reads until what came ends with `tail` or `timeoutMs` has passed.
  Bytes ReadUntil(const Bytes& tail, int timeoutMs = kAnswerMs);
  // Whatever comes within `ms`: empty when the reader keeps quiet.
  Bytes ReadFor(int ms = kSilenceMs) { return Read(SIZE_MAX, ms); }
  // True when the line is hung up within `timeoutMs`.
  bool SeesHangUp(int timeoutMs = kAnswerMs);

 private:
  int fd_ = -1;
};

// Sets a rate outside the standard table (termios2 with BOTHER).
bool SetOtherSpeed(int fd, uint32_t baud);

// A host frame: STX, station, LEN, payload, BCC, ETX.
Bytes HostFrame(uint8_t station, const Bytes& payload);
inline Bytes Text(const std::string& text) {
  return Bytes(text.begin(), text.end());
}
inline std::string AsString(const Bytes& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

inline int MsSince(std::chrono::steady_clock::time_point start) {
  return static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                              std::chrono::steady_clock::now() - start)
                              .count());
}

}  // namespace simtest
