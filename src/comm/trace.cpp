// The trace text: ">>" and what was written, "<<" and what one receive call read, "&" where
// an entry or byte did not fit into the 2047 characters.
#include <cstring>

#include "comm/comm_serial.h"
#include "comm/hex.h"

namespace rdr {

namespace {
constexpr size_t kMarkerRoom = kTraceMax - 2;  // a marker needs two characters
constexpr size_t kByteRoom = kTraceMax - 3;    // a byte needs "XX "
}  // namespace

void CCommSerial::TraceAppend(const char* text, size_t length) {
  if (traceLength + length > kTraceMax) return;
  std::memcpy(debugOutput + traceLength, text, length);
  traceLength += length;
  debugOutput[traceLength] = 0;
}

void CCommSerial::TraceMark() {
  if (traceLength < kTraceMax) TraceAppend("&", 1);
}

void CCommSerial::TraceHexBytes(const uint8_t* bytes, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    if (traceLength > kByteRoom) {
      TraceMark();
      return;
    }
    char item[3];
    ByteToHex(bytes[i], item);
    item[2] = ' ';
    TraceAppend(item, 3);
  }
}

void CCommSerial::TraceSent(const uint8_t* frame, size_t length) {
  if (debugOutputState != 1) return;
  if (commProtocol == RDR_PROTOCOL_ASCII) {
    // The command goes in as text, up to a zero byte as any text would.
    const size_t textLength = strnlen(reinterpret_cast<const char*>(frame), length);
    if (traceLength + 2 + textLength > kTraceMax) {
      TraceMark();
      return;
    }
    TraceAppend(">>", 2);
    TraceAppend(reinterpret_cast<const char*>(frame), textLength);
    return;
  }
  if (traceLength > kMarkerRoom) {
    TraceMark();
    return;
  }
  TraceAppend(">>", 2);
  TraceHexBytes(frame, length);
}

void CCommSerial::TraceReceived(const uint8_t* bytes, size_t count) {
  if (debugOutputState != 1 || count == 0) return;
  if (!traceRxMarked) {
    if (traceLength > kMarkerRoom) {
      TraceMark();
      return;
    }
    TraceAppend("<<", 2);
    traceRxMarked = true;
  }
  TraceHexBytes(bytes, count);
}

char* CCommSerial::TakeDebugOutput(char* out) {
  out[0] = 0;
  if (traceLength == 0) return out;
  std::memcpy(out, debugOutput, traceLength + 1);
  traceLength = 0;
  debugOutput[0] = 0;
  return out;
}

}  // namespace rdr
