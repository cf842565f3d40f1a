// Keys as the session holds them, and the authentication and key change of EV1.
//
// Key lengths by type: DES 8 (or 16 with equal halves, held as 16), 2K3DES 16, 3K3DES 24,
// AES 16. DES types carry their version in the parity bits (key_version.h).
#pragma once

#include <cstddef>
#include <cstdint>

#include "desfire/ev1/session.h"

namespace rdr {

struct SessionKey {
  int32_t type = RDR_DESFIRE_KEY_DES;
  uint8_t bytes[kSessionKeyMax] = {};
  size_t length = 0;  // 16 for DES and 2K3DES, 24 for 3K3DES, 16 for AES
};

// The key in the session's form; false for a length that does not suit the type.
bool NormaliseKey(int32_t type, const uint8_t* key, size_t length, SessionKey* out);
// A key whose type follows from its length (8 DES, 16 2K3DES or DES, 24 3K3DES); for the old
// key of a change, where only its bytes count.
bool NormaliseKeyOfLength(const uint8_t* key, size_t length, SessionKey* out);
// Puts a version into a DES-type key's parity bits (AES keys carry it in a byte of its own),
// for the legacy ChangeKey; the EV1 core does it for its own.
void SetKeyVersion(SessionKey* key, uint8_t version);

// ISO (0x1A) or AES (0xAA) authentication; on success the EV1 messaging is in place.
int32_t AuthenticateEv1(DesfireSession& session, int32_t mode, uint8_t keyNo,
                        const SessionKey& key);
// ChangeKey under the EV1 messaging; oldKey null for the authenticated key itself.
int32_t ChangeKeyEv1(DesfireSession& session, uint8_t keyNo, const SessionKey& newKey,
                     const SessionKey* oldKey, uint8_t newVersion);

}  // namespace rdr
