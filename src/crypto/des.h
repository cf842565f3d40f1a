// DES and two-key Triple DES in CBC (or ECB) over whole 8-byte blocks.
//
// Every call builds its own key schedule on the stack, so the functions may run on any number
// of threads at once. Bytes after the last whole block are neither read nor written, and a
// length below 8 (or negative) touches nothing, not even the key. `in` and `out` may be the
// same buffer; other overlaps are not supported.
#pragma once

#include <cstdint>

namespace rdr {

// Bits of the `flags` byte; bits 4 to 7 are ignored.
inline constexpr uint8_t flagNoChain = 1;  // ECB; also disables flagIv
inline constexpr uint8_t flagReverse = 2;  // DesCbcEncrypt deciphers, DesCbcMac uses decryption
inline constexpr uint8_t flagTriple = 4;   // two-key Triple DES, 16-byte key K1 K2
inline constexpr uint8_t flagIv = 8;       // initial value: first 8 bytes of out (mac) on entry

// Encrypts the whole blocks of in[0, length) into out. With flagReverse it is DesCbcDecrypt
// with that bit cleared.
void DesCbcEncrypt(uint8_t flags, const uint8_t* key, const uint8_t* in, int32_t length,
                   uint8_t* out);

// Decrypts the whole blocks of in[0, length) into out, from the last block down so that
// in == out works. flagReverse is ignored.
void DesCbcDecrypt(uint8_t flags, const uint8_t* key, const uint8_t* in, int32_t length,
                   uint8_t* out);

// Chains the whole blocks of data through the cipher (decryption with flagReverse) and leaves
// the last block in mac[0..7]. Chaining always applies; flagNoChain only drops flagIv.
void DesCbcMac(uint8_t flags, const uint8_t* key, const uint8_t* data, int32_t length,
               uint8_t mac[8]);

}  // namespace rdr
