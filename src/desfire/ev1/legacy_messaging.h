// The first-generation secure messaging under an explicit session key: the 4-byte MAC and the
// CRC16 cryptograms of a card authenticated with 0x0A. RDR_DESFire runs it on the key of its
// process-wide slot (secure_exchange.h, with its limits), a session on its own.
//
//   sent:      Y1 = D(X1),  Yi = D(Xi ^ Yi-1)     (the card's send mode)
//   received:  Xi = D(Yi) ^ Yi-1                  (ordinary CBC decryption)
//   MAC:       first 4 bytes of the last block of CBC encryption
// Every chain starts from eight zero bytes; MAC and cipher input is padded with zero bytes to
// a multiple of 8; the CRC (CRC_A) travels low byte first.
#pragma once

#include <cstddef>
#include <cstdint>

#include "desfire/secure_exchange.h"  // LegacyKey

namespace rdr {

inline constexpr size_t kLegacyMacBytes = 4;
inline constexpr size_t kLegacyBlock = 8;
inline constexpr size_t kLegacyCrcSize = 2;

// count rounded up to whole blocks.
inline size_t LegacyPadded(size_t count) {
  return (count + kLegacyBlock - 1) / kLegacyBlock * kLegacyBlock;
}

// The MAC of data[0, count) (count may be 0: one block of zeros is not MACed, nothing is).
void LegacyMac(LegacyKey key, const uint8_t* data, size_t count, uint8_t mac[kLegacyMacBytes]);

// The send-mode chain over whole blocks laid out by the caller.
void LegacyEncipherBlocks(LegacyKey key, const uint8_t* blocks, size_t count, uint8_t* cryptogram);

// data, its CRC and zero padding in send mode into cryptogram (LegacyPadded(count + 2) bytes
// of room); returns that length. data and cryptogram must not overlap.
size_t LegacyEncipher(LegacyKey key, const uint8_t* data, size_t count, uint8_t* cryptogram);

// Deciphers count bytes (whole blocks) into plain (count bytes of room; may be the cryptogram
// itself) and checks the CRC after the first expectedLength bytes. False when the cryptogram
// is not whole blocks, too short, or the CRC does not match.
bool LegacyDecipher(LegacyKey key, const uint8_t* cryptogram, size_t count, size_t expectedLength,
                    uint8_t* plain);

// Whether the CRC after plain[0, length) matches it.
bool LegacyCrcFollows(const uint8_t* plain, size_t length);

// The plain length of a deciphered answer whose length the command did not fix: the longest
// whose CRC checks and only zeros follow; false when none does.
bool LegacyFindPlainLength(const uint8_t* plain, size_t count, size_t* length);

}  // namespace rdr
