// Key versions. An AES key's version is a byte of its own; DES, 2K3DES and 3K3DES keys carry
// theirs in the parity bits: bit 7-n of the version is bit 0 of key byte n (n = 0..7). A DES
// key copies those bits into its second half; a two- or three-key Triple DES key takes the
// inverted bits in bytes 8..15, so that setting a version never makes its halves equal
// (which would turn it into a DES key). The third key of 3K3DES is left as it is.
#pragma once

#include <cstdint>

#include "desfire/ev1/key_type.h"

namespace rdr {

// Writes `version` into the parity bits of a key in its card form (CardKeySize bytes);
// nothing for AES.
void SetKeyVersionBits(KeyType type, uint8_t* cardKey, uint8_t version);

// The version a DES-family key carries in bits 0 of its first 8 bytes.
uint8_t KeyVersionBits(const uint8_t* cardKey);

}  // namespace rdr
