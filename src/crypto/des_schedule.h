// Round keys of the DES engine for a key set once (DES, two-key or three-key Triple DES),
// and the block functions that run under them. des.cpp builds and runs them.
#pragma once

#include <cstddef>
#include <cstdint>

namespace rdr {

// Three stages of 16 rounds, two words each.
inline constexpr size_t kDesScheduleWords = size_t{3} * 32;

struct DesSchedule {
  uint32_t encrypt[kDesScheduleWords] = {};
  uint32_t decrypt[kDesScheduleWords] = {};
  size_t stages = 0;  // 0 no key, 1 DES, 3 Triple DES
};

// Builds both directions from an 8-, 16- or 24-byte key. False (schedule untouched) for any
// other size.
bool MakeDesSchedule(const uint8_t* key, size_t keySize, DesSchedule* schedule);

// One 8-byte block each way; in == out is allowed.
void DesEncryptBlock(const DesSchedule& schedule, const uint8_t in[8], uint8_t out[8]);
void DesDecryptBlock(const DesSchedule& schedule, const uint8_t in[8], uint8_t out[8]);

}  // namespace rdr
