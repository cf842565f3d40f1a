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
  if ((c == kCr || c == kLf) && linePos == 0) return;
  if (linePos >= static_cast<int32_t>(kLineMax)) return;
  lineBuffer[linePos++] = static_cast<char>(c);
  lineBuffer[linePos] = 0;
}

bool CCommSerial::LineEndsWithCrLf() const {
  return linePos >= 2 && static_cast<uint8_t>(lineBuffer[linePos - 2]) == kCr &&
         static_cast<uint8_t>(lineBuffer[linePos - 1]) == kLf;
}

// Hands the line (without a trailing CR LF) to the caller and starts a new one.
void CCommSerial::DeliverLine(char* buffer) {
  const int32_t length = LineEndsWithCrLf() ? linePos - 2 : linePos;
  std::memcpy(buffer, lineBuffer, static_cast<size_t>(length));
  buffer[length] = 0;
  ResetLine();
}

void CCommSerial::ReceiveText(char* buffer) {
  TraceReceiveBegin();
  if (contRcv == RDR_RECEIVE_RAW) {
    ReceiveTextRaw(buffer);
  } else if (contRcv == RDR_RECEIVE_CONTINUOUS) {
    ReceiveTextContinuous(buffer);
  } else {
    ReceiveTextNormal(buffer);
  }
}

// A reader that keeps a line going a byte at a time, or sends line ends alone, must not hold
// the call: one call reads at most a line's worth of bytes and ends once the time-out and the
// time a full line takes on the wire have passed; what came stays for the next call.
void CCommSerial::ReceiveTextNormal(char* buffer) {
  buffer[0] = 0;
  int32_t wait = commTimeout;
  const double lineMs =
      commBaudRate > 0 ? (kLineMax + 2) * 10000.0 / commBaudRate : static_cast<double>(kLineMax);
  PrecisionTimer deadline;
  deadline.Start(commTimeout + lineMs + kInterByteTimeoutMs);
  uint32_t reads = 0;
  while (reads < kLineMax + 2) {
    // What the port holds already is taken in one go, up to the line's end, as reads of one
    // byte each would take it; only when it holds nothing does a read wait.
    const bool buffered = port.Buffered() > 0;
    const uint8_t* bytes = port.BufferedBytes();
    uint32_t available = std::min(port.Buffered(), static_cast<uint32_t>(kLineMax + 2) - reads);
    uint8_t c = 0;
    if (!buffered) {
      // Bytes already here cannot hold the call up; only a wait needs the clock.
      if (reads > 0 && deadline.CountdownExpired()) return;
      SetReadTimeout(wait);
      Read(1, &c, &available);
      bytes = &c;
    }
    // The first read ends the timing here, whether or not a byte came.
    TimingFirstByte();
    if (available == 0) return;
    uint32_t used = 0;
    bool complete = false;
    while (used < available && !complete) {
      AppendLineChar(bytes[used++]);
      complete = LineEndsWithCrLf() || linePos >= static_cast<int32_t>(kLineMax);
    }
    TraceReceived(bytes, used);
    if (buffered) port.Consume(used);
    reads += used;
    if (complete) {
      DeliverLine(buffer);
      return;
    }
    wait = kInterByteTimeoutMs;
  }
}

// Raw mode: whatever the port holds, up to 255 bytes, as a count byte and the bytes.
void CCommSerial::ReceiveTextRaw(char* buffer) {
  buffer[0] = 0;
  SetReadTimeout(0);
  uint32_t got = 0;
  Read(kRawMax, reinterpret_cast<uint8_t*>(buffer) + 1, &got);
  if (got == 0) {
    TimingNoByte();
    return;
  }
  TimingFirstByte();
  TraceReceived(reinterpret_cast<uint8_t*>(buffer) + 1, got);
  buffer[0] = static_cast<char>(got);
}

// Continuous mode: never waits; a line is handed out only once it is complete. A line that
// fills the buffer without CR LF is handed out as it is, as in normal mode, so the buffer
// never overflows on a reader that streams without line ends.
void CCommSerial::ReceiveTextContinuous(char* buffer) {
  buffer[0] = 0;
  SetReadTimeout(0);
  for (;;) {
    uint8_t c = 0;
    uint32_t got = 0;
    Read(1, &c, &got);
    if (got == 0) {
      TimingNoByte();
      return;
    }
    TimingFirstByte();
    TraceReceived(&c, 1);
    AppendLineChar(c);
    if (LineEndsWithCrLf() || linePos >= static_cast<int32_t>(kLineMax)) {
      DeliverLine(buffer);
      return;
    }
  }
}

int32_t CCommSerial::TextLength(const char* buffer) const {
  // A raw block is a count byte and the bytes, without a terminating zero.
  if (contRcv == RDR_RECEIVE_RAW) {
    const uint8_t count = static_cast<uint8_t>(buffer[0]);
    return count == 0 ? 0 : count + 1;
  }
  return static_cast<int32_t>(strnlen(buffer, kLineMax));
}

}  // namespace rdr
