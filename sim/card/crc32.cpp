/*
 * Runs the CRC bit by bit; an earlier result passed as `crc` continues it.
 */
#include "crc32.h"

namespace rdrsim {

uint32_t DesfireCrc32(std::span<const uint8_t> data, uint32_t crc) {
  for (const uint8_t byte : data) {
    crc ^= byte;
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) ? (crc >> 1) ^ 0xEDB88320 : crc >> 1;
  }
  return crc;
}

}  // namespace rdrsim
