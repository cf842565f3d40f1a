// The host's arithmetic of the legacy authentication (0x0A) with a 16-byte DES / two-key
// Triple DES key, apart from where the session is kept: operation 1 of RDR_DESFire runs it
// for the process-wide state, a DESFire session for its own.
//
//   card -> host   E(RndB)                  the host deciphers it to RndB
//   host -> card   D(RndA) D(D(RndA) ^ RndB')    (the card's send mode)
//   card -> host   E(RndA')                 checked in constant time
#pragma once

#include <cstddef>
#include <cstdint>

namespace rdr {

inline constexpr size_t kLegacyKeySize = 16;
inline constexpr size_t kLegacyRandomSize = 8;

// RndB from the card's cryptogram, and the host's reply for rndA.
void LegacyAuthenticationReply(const uint8_t key[kLegacyKeySize],
                               const uint8_t cardCryptogram[kLegacyRandomSize],
                               const uint8_t rndA[kLegacyRandomSize],
                               uint8_t rndB[kLegacyRandomSize],
                               uint8_t reply[2 * kLegacyRandomSize]);

// Whether the card's last cryptogram returns rndA rotated left one byte.
bool LegacyAuthenticationProof(const uint8_t key[kLegacyKeySize],
                               const uint8_t cardCryptogram[kLegacyRandomSize],
                               const uint8_t rndA[kLegacyRandomSize]);

inline constexpr size_t kLegacyChangeKeyBlock = 24;

// The plaintext of the first generation's ChangeKey: newKey ‖ CRC16(newKey) ‖ 00.. for the
// authenticated key (or one changed under the master key's rights), or, with `oldKey`,
// (newKey ^ oldKey) ‖ CRC16(that) ‖ CRC16(newKey) ‖ 00.. .
void LegacyChangeKeyBlock(const uint8_t newKey[kLegacyKeySize], const uint8_t* oldKey,
                          uint8_t block[kLegacyChangeKeyBlock]);

}  // namespace rdr
