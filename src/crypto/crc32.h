// CRC32 of DESFire EV1 secure messaging, the checksum inside enciphered data.
#pragma once

#include <cstddef>
#include <cstdint>

namespace rdr {

inline constexpr uint32_t kCrc32Initial = 0xFFFFFFFF;
inline constexpr size_t kCrc32Size = 4;

// CRC32 of data[0, count) continued from `crc`: reflected polynomial 0xEDB88320, preset
// kCrc32Initial, no final XOR. Feeding pieces one after the other gives the CRC of their
// concatenation.
uint32_t ComputeCrc32(const uint8_t* data, size_t count, uint32_t crc = kCrc32Initial);

// The CRC as it travels: low byte first.
inline void StoreCrc32(uint32_t crc, uint8_t out[kCrc32Size]) {
  for (size_t i = 0; i < kCrc32Size; ++i) out[i] = static_cast<uint8_t>(crc >> (8 * i));
}

}  // namespace rdr
