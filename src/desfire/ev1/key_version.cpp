/*
 * Stores a key version in the lowest bits of a DES-family key's bytes and reads it back, highest
 * version bit first.
 */
#include "desfire/ev1/key_version.h"

#include <cstddef>

namespace rdr {

void SetKeyVersionBits(KeyType type, uint8_t* cardKey, uint8_t version) {
  if (type == KeyType::kAes128) return;
  for (size_t n = 0; n < 8; ++n) {
    const uint8_t bit = static_cast<uint8_t>((version >> (7 - n)) & 1);
    uint8_t& first = cardKey[n];
    uint8_t& second = cardKey[n + 8];
    first = static_cast<uint8_t>((first & 0xFE) | bit);
    // Version 0x01 on a two-key key sets bit 0 in byte 7 and in bytes 8 to 14, and clears it in
    // byte 15.
    second = type == KeyType::kDes ? first : static_cast<uint8_t>((second & 0xFE) | (bit ^ 1));
  }
}

uint8_t KeyVersionBits(const uint8_t* cardKey) {
  uint8_t version = 0;
  for (size_t n = 0; n < 8; ++n) version = static_cast<uint8_t>((version << 1) | (cardKey[n] & 1));
  return version;
}

}  // namespace rdr
