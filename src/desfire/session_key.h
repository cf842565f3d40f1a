// The pieces that the card's and the SAM's three-pass authentications share: both sides
// prove their random number by returning it rotated, and both build the session key alike.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace rdr {

inline constexpr size_t kRandomBlock = 8;

// in[0, size) rotated left by one byte (the EV1 randoms are 16 bytes for AES and 3K3DES).
inline void RotateLeft(const uint8_t* in, uint8_t* out, size_t size) {
  for (size_t i = 0; i < size; ++i) out[i] = in[(i + 1) % size];
}

// The block rotated left by one byte.
inline void RotateLeft(const uint8_t* in, uint8_t* out) {
  RotateLeft(in, out, kRandomBlock);
}

// A0..A3 B0..B3 A4..A7 B4..B7 from the host's random number A and the other side's B.
inline void MakeSessionKey(const uint8_t* rndA, const uint8_t* rndB, uint8_t key[16]) {
  std::memcpy(key, rndA, 4);
  std::memcpy(key + 4, rndB, 4);
  std::memcpy(key + 8, rndA + 4, 4);
  std::memcpy(key + 12, rndB + 4, 4);
}

}  // namespace rdr
