// Comparisons of secrets that take the same time wherever the first difference lies, so that a
// MAC or a cryptogram cannot be guessed byte by byte from the answer time.
#pragma once

#include <cstddef>
#include <cstdint>

namespace rdr {

// Whether a[0, size) and b[0, size) are equal; reads every byte of both.
inline bool ConstantTimeEqual(const uint8_t* a, const uint8_t* b, size_t size) {
  uint8_t difference = 0;
  for (size_t i = 0; i < size; ++i) difference |= static_cast<uint8_t>(a[i] ^ b[i]);
  return difference == 0;
}

// Whether every byte of data[0, size) is zero; reads every byte.
inline bool ConstantTimeIsZero(const uint8_t* data, size_t size) {
  uint8_t bits = 0;
  for (size_t i = 0; i < size; ++i) bits |= data[i];
  return bits == 0;
}

}  // namespace rdr
