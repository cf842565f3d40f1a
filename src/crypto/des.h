// DES and two-key Triple DES in CBC (or ECB) over whole 8-byte blocks.
//
// Every call builds its own key schedule on the stack, so the functions may run on any number
// of threads at once. Bytes after the last whole block are neither read nor written, and a
// length below 8 touches nothing, not even the key. `in` and `out` may be the
// same buffer; other overlaps are not supported.
#pragma once

#include <cstddef>
#include <cstdint>

#include "rdr/rdr.h"

namespace rdr {

// The `flags` byte holds the bits RDR_DES_ECB, RDR_DES_REVERSE (DesCbcEncrypt deciphers,
// DesCbcMac uses decryption), RDR_DES_TRIPLE and RDR_DES_IV (the initial value is the first 8
// bytes of out, or mac, on entry); bits 4 to 7 are ignored.

// Encrypts the whole blocks of in[0, length) into out. With RDR_DES_REVERSE it is DesCbcDecrypt
// with that bit cleared.
void DesCbcEncrypt(uint8_t flags, const uint8_t* key, const uint8_t* in, size_t length,
                   uint8_t* out);

// Decrypts the whole blocks of in[0, length) into out, from the last block down so that
// in == out works. RDR_DES_REVERSE is ignored.
void DesCbcDecrypt(uint8_t flags, const uint8_t* key, const uint8_t* in, size_t length,
                   uint8_t* out);

// Chains the whole blocks of data through the cipher (decryption with RDR_DES_REVERSE) and leaves
// the last block in mac[0..7]. Chaining always applies; RDR_DES_ECB only drops RDR_DES_IV.
void DesCbcMac(uint8_t flags, const uint8_t* key, const uint8_t* data, size_t length,
               uint8_t mac[8]);

}  // namespace rdr
