// The other end of the fuzz builds' serial port: answers that the fuzzer wrote, served one per
// command the library writes, on a virtual clock so that time-outs cost no real time. In record
// mode the port is a real terminal (the simulated reader) and the answers are collected instead,
// to make seed inputs out of real exchanges.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

namespace rdr::fuzz {

using Bytes = std::vector<uint8_t>;

// Fuzz inputs are parts cut at this marker: part 0 is the host's part (what the target calls
// with), each later part is the answer to one write of the library.
inline constexpr uint8_t kPartMarker[] = {0xF5, 0x5A, 0xA5, 0x5F};

std::vector<Bytes> SplitParts(const uint8_t* data, size_t size);
Bytes JoinParts(const std::vector<Bytes>& parts);

struct FakeLine {
  // Replay: the answers still to come and what has arrived but was not read yet.
  std::deque<Bytes> answers;
  Bytes pending;
  size_t pendingPos = 0;
  Bytes released;  // every answer byte handed out so far, in order
  // Every byte the library wrote, and how many writes.
  Bytes written;
  size_t writes = 0;
  size_t unanswered = 0;  // writes that found no answer left
  int64_t nowNs = 0;      // the virtual clock

  // Record mode: a real terminal, and the answers collected per write.
  bool recording = false;
  int fd = -1;
  std::vector<Bytes> recorded;

  // Starts an input: `answers` are handed out one per write.
  void Reset(std::vector<Bytes> parts);
  // Hands out the next answer now, as if the reader sent it by itself.
  void ReleaseNext();
  size_t Pending() const { return pending.size() - pendingPos; }
  // Whether `bytes` were handed out in one piece.
  bool WasSent(const uint8_t* bytes, size_t count) const;
};

FakeLine& Line();

// The library's random generator replaced by a fixed sequence that restarts with each input,
// so that an input replays the same challenges.
void UseFixedRandom();

}  // namespace rdr::fuzz
