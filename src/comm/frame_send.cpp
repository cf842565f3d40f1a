// Framing and writing one command.
//
// Binary frame:  STX | ADDR | LEN | payload ... | BCC | ETX
//   STX  0x02 for 1-256 payload bytes, 0x82 for 257-512
//   LEN  payload length modulo 256 (0 stands for 256, or 512 after 0x82)
//   BCC  ADDR ^ LEN ^ every payload byte
//   ETX  0x03
// Ascii: the command characters and the data characters as they are, nothing appended.
#include <cstring>

#include "comm/comm_serial.h"
#include "comm/frame.h"

namespace rdr {

size_t BuildBinaryFrame(uint8_t stationId, const uint8_t* command, size_t commandLength,
                        const uint8_t* data, size_t dataLength, uint8_t* frame) {
  const size_t n = commandLength + dataLength;
  if (n == 0 || n > kMaxBinaryPayload) return 0;
  frame[0] = n > 256 ? kStxLong : kStx;
  frame[1] = stationId;
  frame[2] = static_cast<uint8_t>(n & 0xFF);
  if (commandLength > 0) std::memcpy(frame + 3, command, commandLength);
  if (dataLength > 0) std::memcpy(frame + 3 + commandLength, data, dataLength);
  uint8_t bcc = 0;
  for (size_t i = 1; i < 3 + n; ++i) bcc ^= frame[i];
  frame[3 + n] = bcc;
  frame[4 + n] = kEtx;
  return n + kBinaryFrameOverhead;
}

std::optional<size_t> CCommSerial::SendFrame(uint8_t stationId, const uint8_t* command,
                                             size_t commandLength, const uint8_t* data,
                                             size_t dataLength) {
  if (commandLength == 0 && dataLength == 0) return std::nullopt;
  const size_t n = commandLength + dataLength;
  if (timingEnabled == 1) StartTiming(n);

  uint8_t frame[kMaxAsciiFrame + 1];
  size_t frameLength = 0;
  if (commProtocol == RDR_PROTOCOL_ASCII) {
    if (n > kMaxAsciiFrame) return 0;
    if (commandLength > 0) std::memcpy(frame, command, commandLength);
    if (dataLength > 0) std::memcpy(frame + commandLength, data, dataLength);
    frameLength = n;
  } else if (commProtocol == RDR_PROTOCOL_BINARY) {
    frameLength = BuildBinaryFrame(stationId, command, commandLength, data, dataLength, frame);
    if (frameLength == 0) return 0;
  }
  TraceSent(frame, frameLength);
  return SizeFrom(Write(frame, Uint32From(frameLength)));
}

}  // namespace rdr
