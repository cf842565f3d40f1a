/*
 * Takes each byte low bit first through the reflected polynomial; empty data returns the initial
 * value 0x6363 unchanged.
 */
#include "desfire_crc.h"

namespace rdrsim {

uint16_t DesfireCrc(std::span<const uint8_t> data) {
  uint16_t crc = 0x6363;
  for (const uint8_t byte : data) {
    crc ^= byte;
    for (int bit = 0; bit < 8; ++bit) {
      crc =
          (crc & 1) ? static_cast<uint16_t>((crc >> 1) ^ 0x8408) : static_cast<uint16_t>(crc >> 1);
    }
  }
  return crc;
}

}  // namespace rdrsim
