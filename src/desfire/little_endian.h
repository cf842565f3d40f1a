// The card's three-byte fields (application ids, file offsets and lengths, sizes, counts),
// low byte first.
#pragma once

#include <cstdint>

namespace rdr {

inline constexpr uint32_t kMax24 = 0xFFFFFF;

inline void PutLe24(uint32_t value, uint8_t* at) {
  at[0] = static_cast<uint8_t>(value);
  at[1] = static_cast<uint8_t>(value >> 8);
  at[2] = static_cast<uint8_t>(value >> 16);
}

inline uint32_t GetLe24(const uint8_t* at) {
  return static_cast<uint32_t>(at[0]) | (static_cast<uint32_t>(at[1]) << 8) |
         (static_cast<uint32_t>(at[2]) << 16);
}

}  // namespace rdr
