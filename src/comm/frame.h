// Binary frame constants and the one routine that builds a frame.
#pragma once

#include <cstddef>
#include <cstdint>

namespace rdr {

inline constexpr uint8_t kStx = 0x02;
inline constexpr uint8_t kStxLong = 0x82;  // payload of 257 to 512 bytes
inline constexpr uint8_t kEtx = 0x03;
inline constexpr uint8_t kAnswerAddress = 0x00;
inline constexpr uint8_t kAnyStation = 0xFF;
inline constexpr size_t kBinaryFrameOverhead = 5;  // STX, ADDR, LEN, BCC, ETX

// Builds the frame of command + data into `frame` (at least payload + 5 bytes). Returns its
// length, or 0 when the payload is empty or longer than 512 bytes.
size_t BuildBinaryFrame(uint8_t stationId, const uint8_t* command, size_t commandLength,
                        const uint8_t* data, size_t dataLength, uint8_t* frame);

}  // namespace rdr
