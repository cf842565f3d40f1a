// The ascii receiver: one answer line ended by CR LF, in the normal, raw and continuous
// receive modes. The line being assembled stays in lineBuffer between calls.
#include <algorithm>
#include <cstring>

#include "comm/comm_serial.h"

namespace rdr {

namespace {
constexpr uint8_t kCr = 0x0D;
constexpr uint8_t kLf = 0x0A;
}  // namespace

void CCommSerial::AppendLineChar(uint8_t c) {
  const size_t pos = LineLength();
  if ((c == kCr || c == kLf) && pos == 0) return;
  if (pos >= kLineMax) return;
  lineBuffer[pos] = static_cast<char>(c);
  lineBuffer[pos + 1] = 0;
  SetLineLength(pos + 1);
}

bool CCommSerial::LineEndsWithCrLf() const {
  const size_t pos = LineLength();
  return pos >= 2 && static_cast<uint8_t>(lineBuffer[pos - 2]) == kCr &&
         static_cast<uint8_t>(lineBuffer[pos - 1]) == kLf;
}

// Hands the line (without a trailing CR LF) to the caller, starts a new one and returns the
// line's length, which counts a zero byte inside the line too.
size_t CCommSerial::DeliverLine(char* buffer) {
  const size_t pos = LineLength();
  const size_t length = LineEndsWithCrLf() ? pos - 2 : pos;
  std::memcpy(buffer, lineBuffer, length);
  buffer[length] = 0;
  ResetLine();
  return length;
}

size_t CCommSerial::ReceiveText(char* buffer) {
  TraceReceiveBegin();
  if (contRcv == RDR_RECEIVE_RAW) return ReceiveTextRaw(buffer);
  if (contRcv == RDR_RECEIVE_CONTINUOUS) return ReceiveTextContinuous(buffer);
  return ReceiveTextNormal(buffer);
}

// A reader that keeps a line going a byte at a time, or sends line ends alone, must not hold
// the call: one call reads at most a line's worth of bytes and ends once the time-out and the
// time a full line takes on the wire have passed; what came stays for the next call.
size_t CCommSerial::ReceiveTextNormal(char* buffer) {
  buffer[0] = 0;
  int32_t wait = commTimeout;
  const double lineMs =
      commBaudRate > 0 ? (kLineMax + 2) * 10000.0 / commBaudRate : static_cast<double>(kLineMax);
  PrecisionTimer deadline;
  deadline.Start(commTimeout + lineMs + kInterByteTimeoutMs);
  size_t reads = 0;
  while (reads < kLineMax + 2) {
    // What the port holds already is taken in one go, up to the line's end, as reads of one
    // byte each would take it; only when it holds nothing does a read wait.
    const bool buffered = port.Buffered() > 0;
    const uint8_t* bytes = port.BufferedBytes();
    size_t available = std::min(port.Buffered(), kLineMax + 2 - reads);
    uint8_t c = 0;
    if (!buffered) {
      // Bytes already here cannot hold the call up; only a wait needs the clock.
      if (reads > 0 && deadline.CountdownExpired()) return 0;
      SetReadTimeout(wait);
      uint32_t got = 0;
      Read(1, &c, &got);
      available = got;
      bytes = &c;
    }
    // The first read ends the timing here, whether or not a byte came.
    TimingFirstByte();
    if (available == 0) return 0;
    size_t used = 0;
    bool complete = false;
    while (used < available && !complete) {
      AppendLineChar(bytes[used++]);
      complete = LineEndsWithCrLf() || LineLength() >= kLineMax;
    }
    TraceReceived(bytes, used);
    if (buffered) port.Consume(used);
    reads += used;
    if (complete) return DeliverLine(buffer);
    wait = kInterByteTimeoutMs;
  }
  return 0;
}

// Raw mode: whatever the port holds, up to 255 bytes, as a count byte and the bytes.
size_t CCommSerial::ReceiveTextRaw(char* buffer) {
  buffer[0] = 0;
  SetReadTimeout(0);
  uint32_t got = 0;
  Read(kRawMax, reinterpret_cast<uint8_t*>(buffer) + 1, &got);
  if (got == 0) {
    TimingNoByte();
    return 0;
  }
  TimingFirstByte();
  TraceReceived(reinterpret_cast<uint8_t*>(buffer) + 1, got);
  buffer[0] = static_cast<char>(got);
  return size_t{got} + 1;
}

// Continuous mode: never waits; a line is handed out only once it is complete. A line that
// fills the buffer without CR LF is handed out as it is, as in normal mode, so the buffer
// never overflows on a reader that streams without line ends.
size_t CCommSerial::ReceiveTextContinuous(char* buffer) {
  buffer[0] = 0;
  SetReadTimeout(0);
  for (;;) {
    uint8_t c = 0;
    uint32_t got = 0;
    Read(1, &c, &got);
    if (got == 0) {
      TimingNoByte();
      return 0;
    }
    TimingFirstByte();
    TraceReceived(&c, 1);
    AppendLineChar(c);
    if (LineEndsWithCrLf() || LineLength() >= kLineMax) {
      return DeliverLine(buffer);
    }
  }
}

}  // namespace rdr
