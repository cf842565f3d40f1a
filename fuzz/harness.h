// What every fuzz driver shares: reading the host's part of an input, a channel and a reader
// on the fake line, host buffers of exactly the documented size, and the check that a call
// did not wait beyond its time-outs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "comm/comm_serial.h"
#include "fake_line.h"
#include "reader/reader_class.h"

namespace rdr::fuzz {

// Output buffer sizes a host provides: ascii answers, length-prefixed binary answers, the
// explicit-length binary variants, raw mode.
inline constexpr size_t kAsciiOut = 1025;
inline constexpr size_t kBinaryOut = 513;
inline constexpr size_t kExplicitOut = 512;
inline constexpr size_t kRawOut = 256;

// Reads the host's part front to back; past its end every byte is 0.
class HostPart {
 public:
  explicit HostPart(const Bytes& bytes) : bytes_(bytes) {}
  uint8_t Byte() { return pos_ < bytes_.size() ? bytes_[pos_++] : 0; }
  // Low byte first.
  uint16_t Word() {
    const uint8_t low = Byte();
    return static_cast<uint16_t>(low | (Byte() << 8));
  }
  int32_t Int() {
    const uint16_t low = Word();
    return static_cast<int32_t>(low | (static_cast<uint32_t>(Word()) << 16));
  }
  Bytes Take(size_t n);
  Bytes Rest() { return Take(bytes_.size() - pos_); }
  bool AtEnd() const { return pos_ >= bytes_.size(); }

 private:
  const Bytes& bytes_;
  size_t pos_ = 0;
};

// The port the drivers open: a fake name, or the simulated reader's terminal when recording.
std::string& PortPath();

// A channel opened on the fake line without any probing (nothing is written).
CCommSerial* OpenChannel(uint8_t protocol, uint8_t flagMode, int32_t timeoutMs);
void CloseChannel(CCommSerial* comm);
// A reader object of `model` on `comm`, made without the version query.
CReaderClass* MakeReader(ReaderModel model, CCommSerial* comm, uint8_t station);
ReaderModel ModelFrom(uint8_t byte);

// Called with every RDR_DESFire result when set (the seed maker shows the sessions with it).
using DesfireResultHook = void (*)(int32_t op, bool ascii, const uint8_t* out);
DesfireResultHook& DesfireResults();

// Aborts when the virtual clock ran more than `limitMs` since `startNs`: a call that waited
// beyond what its time-outs allow.
void CheckWaited(int64_t startNs, double limitMs, const char* what);
// The longest a normal-mode binary receive may take: its time-out for a start byte, then one
// inter-byte gap and the wire time of the longest frame a header can announce.
double FrameWaitLimitMs(const CCommSerial& comm, int32_t timeoutMs);
// The same for an ascii line: the time-out, then the wire time of a whole line and a gap.
double TextWaitLimitMs(const CCommSerial& comm, int32_t timeoutMs);
// Aborts unless `text` ends within `capacity` bytes.
void CheckText(const uint8_t* text, size_t capacity, const char* what);

}  // namespace rdr::fuzz
