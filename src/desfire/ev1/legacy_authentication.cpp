/*
 * Computes the host's side of the legacy authentication and the plaintext of its key change,
 * without keeping any state. The reply comes first and hands RndB back to the caller, who must
 * keep the same RndA for the proof that follows. Working copies of the randoms are wiped on every
 * exit.
 */
#include "desfire/ev1/legacy_authentication.h"

#include <cstring>

#include "crypto/crc_a.h"
#include "crypto/des.h"
#include "crypto/secure_wipe.h"
#include "desfire/session/session_key.h"

namespace rdr {

// The key's halves decide nothing here: two-key Triple DES with equal halves is DES.
void LegacyAuthenticationReply(const uint8_t key[kLegacyKeySize],
                               const uint8_t cardCryptogram[kLegacyRandomSize],
                               const uint8_t rndA[kLegacyRandomSize],
                               uint8_t rndB[kLegacyRandomSize],
                               uint8_t reply[2 * kLegacyRandomSize]) {
  uint8_t work[2][kLegacyRandomSize];  // rotated RndB, the second block's input
  WipeOnExit wipe(work, sizeof work);
  DesCbcDecrypt(RDR_DES_TRIPLE, key, cardCryptogram, kLegacyRandomSize, rndB);
  RotateLeft(rndB, work[0]);
  DesCbcDecrypt(RDR_DES_TRIPLE, key, rndA, kLegacyRandomSize, reply);
  // Each DesCbcDecrypt call here covers a single block, so the chaining is done by hand: the first
  // reply block is folded into the rotated RndB before that is deciphered.
  for (size_t i = 0; i < kLegacyRandomSize; ++i) work[1][i] = reply[i] ^ work[0][i];
  DesCbcDecrypt(RDR_DES_TRIPLE, key, work[1], kLegacyRandomSize, reply + kLegacyRandomSize);
}

bool LegacyAuthenticationProof(const uint8_t key[kLegacyKeySize],
                               const uint8_t cardCryptogram[kLegacyRandomSize],
                               const uint8_t rndA[kLegacyRandomSize]) {
  uint8_t work[2][kLegacyRandomSize];  // the card's RndA', ours
  WipeOnExit wipe(work, sizeof work);
  DesCbcDecrypt(RDR_DES_TRIPLE, key, cardCryptogram, kLegacyRandomSize, work[0]);
  RotateLeft(rndA, work[1]);
  return ConstantTimeEqual(work[0], work[1], kLegacyRandomSize);
}

namespace {

// Low byte first, so a CRC of 0x1234 is stored as 34 12.
void PutCrcA(const uint8_t* data, size_t count, uint8_t* at) {
  const uint16_t crc = ComputeCrcA(data, count);
  at[0] = static_cast<uint8_t>(crc & 0xFF);
  at[1] = static_cast<uint8_t>(crc >> 8);
}

}  // namespace

void LegacyChangeKeyBlock(const uint8_t newKey[kLegacyKeySize], const uint8_t* oldKey,
                          uint8_t block[kLegacyChangeKeyBlock]) {
  // The padding is whatever stays zero: 16 + 2 + 2 bytes leave 4 zeros with an old key, and 16 + 2
  // leave 6 without.
  std::memset(block, 0, kLegacyChangeKeyBlock);
  if (oldKey != nullptr) {
    for (size_t i = 0; i < kLegacyKeySize; ++i) block[i] = newKey[i] ^ oldKey[i];
    PutCrcA(block, kLegacyKeySize, block + kLegacyKeySize);
    // The second CRC covers the new key alone, because the first one covers only the XOR with the
    // old key.
    PutCrcA(newKey, kLegacyKeySize, block + kLegacyKeySize + 2);
  } else {
    std::memcpy(block, newKey, kLegacyKeySize);
    PutCrcA(newKey, kLegacyKeySize, block + kLegacyKeySize);
  }
}

}  // namespace rdr
