// Binary frames as the reader sees them:
//
//   STX  ADDR  LEN  [FLAG]  payload...  BCC  ETX
//   STX 0x02 for 1-256 payload bytes, 0x82 for 257-512; LEN = count mod 256 (FLAG counted);
//   BCC = ADDR ^ LEN ^ every byte after LEN up to the end of the payload; ETX 0x03.
//
// The host never sends FLAG; the reader's answers carry it in flag-byte mode, and ADDR 0x00.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "rdrsim/sim.h"

namespace rdrsim {

inline constexpr uint8_t kStx = 0x02;
inline constexpr uint8_t kStxLong = 0x82;
inline constexpr uint8_t kEtx = 0x03;
inline constexpr size_t kMaxFramePayload = 512;
inline constexpr uint8_t kBroadcastStation = 0xFF;

// An answer frame (ADDR 0x00); empty when nothing fits: no bytes at all, or more than 512.
Bytes BuildAnswerFrame(const Bytes& payload, std::optional<uint8_t> flag);

struct HostFrame {
  uint8_t address = 0;
  Bytes payload;
};

// Collects the host's bytes into frames. Garbage before a start byte is skipped, and a frame
// with a bad BCC or ETX costs only its start byte, so the next frame in the stream is found.
class FrameAssembler {
 public:
  void Push(const uint8_t* bytes, size_t count);
  // The next whole frame. `quiet`: the host has stopped sending, so a frame still incomplete
  // never will be; its start byte is dropped and the bytes after it are searched again.
  std::optional<HostFrame> Next(bool quiet);
  bool Pending() const { return !buffer_.empty(); }
  void Clear() { buffer_.clear(); }

 private:
  Bytes buffer_;
};

}  // namespace rdrsim
