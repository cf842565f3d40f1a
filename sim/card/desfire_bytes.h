// Little-endian fields of DESFire command data. Callers check the data's length first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace rdrsim {

inline uint32_t Le24(std::span<const uint8_t> data, size_t at) {
  return static_cast<uint32_t>(data[at]) | static_cast<uint32_t>(data[at + 1]) << 8 |
         static_cast<uint32_t>(data[at + 2]) << 16;
}

inline int32_t Le32(std::span<const uint8_t> data, size_t at) {
  return static_cast<int32_t>(Le24(data, at) | static_cast<uint32_t>(data[at + 3]) << 24);
}

template <typename Out>
void PutLe(Out& out, uint64_t value, size_t bytes) {
  for (size_t i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

}  // namespace rdrsim
