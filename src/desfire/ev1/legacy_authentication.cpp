#include "desfire/ev1/legacy_authentication.h"

#include "crypto/des.h"
#include "crypto/secure_wipe.h"
#include "desfire/session_key.h"

namespace rdr {

// The key's halves decide nothing here: two-key Triple DES with equal halves is DES.
void LegacyAuthenticationReply(const uint8_t key[kLegacyKeySize],
                               const uint8_t cardCryptogram[kLegacyRandomSize],
                               const uint8_t rndA[kLegacyRandomSize],
                               uint8_t rndB[kLegacyRandomSize],
                               uint8_t reply[2 * kLegacyRandomSize]) {
  uint8_t work[2][kLegacyRandomSize];  // rotated RndB, the second block's input
  WipeOnExit wipe(work, sizeof work);
  DesCbcDecrypt(flagTriple, key, cardCryptogram, kLegacyRandomSize, rndB);
  RotateLeft(rndB, work[0]);
  DesCbcDecrypt(flagTriple, key, rndA, kLegacyRandomSize, reply);
  for (size_t i = 0; i < kLegacyRandomSize; ++i) work[1][i] = reply[i] ^ work[0][i];
  DesCbcDecrypt(flagTriple, key, work[1], kLegacyRandomSize, reply + kLegacyRandomSize);
}

bool LegacyAuthenticationProof(const uint8_t key[kLegacyKeySize],
                               const uint8_t cardCryptogram[kLegacyRandomSize],
                               const uint8_t rndA[kLegacyRandomSize]) {
  uint8_t work[2][kLegacyRandomSize];  // the card's RndA', ours
  WipeOnExit wipe(work, sizeof work);
  DesCbcDecrypt(flagTriple, key, cardCryptogram, kLegacyRandomSize, work[0]);
  RotateLeft(rndA, work[1]);
  return ConstantTimeEqual(work[0], work[1], kLegacyRandomSize);
}

}  // namespace rdr
