// The communication modes of DESFire files and the host's cryptography for them, under the
// session key of the current slot.
//
// A card in native mode expects the host to send with the decipher direction of the cipher:
//   sent:      Y1 = D(X1),  Yi = D(Xi ^ Yi-1)
//   received:  Xi = D(Yi) ^ Yi-1            (ordinary CBC decryption)
//   MAC:       first 4 bytes of the last block of CBC encryption
// Every chain starts from eight zero bytes. The cipher is DES on the first 8 bytes of
// sessionKey when singleDes is 1, two-key Triple DES otherwise. CRCs travel low byte first;
// MAC and cipher input is padded with zero bytes to a multiple of 8.
#pragma once

#include <cstddef>
#include <cstdint>

#include "desfire/desfire_context.h"

namespace rdr {

enum class CommMode { kPlain, kMaced, kEnciphered };

// Members of an access set, the rights an operation may be granted by.
inline constexpr uint8_t kAccessRead = 1;
inline constexpr uint8_t kAccessWrite = 2;
inline constexpr uint8_t kAccessReadWrite = 4;

inline constexpr uint8_t kKeyFree = 0xE;
inline constexpr size_t kMacSize = 4;
inline constexpr size_t kCipherBlock = 8;
inline constexpr size_t kCrcSize = 2;
// The longest data any operation protects: 230 bytes and their CRC, padded.
inline constexpr size_t kMaxSecureData = 240;

// Plain when every right of the set is free; the file's mode when none is; when only some
// are, the file's mode once the slot is authenticated, unless the test is waived.
CommMode SelectCommMode(const SlotView& slot, uint8_t accessSet, bool authenticationTest);

// The session key a legacy session runs under, wherever it is kept: DES on key[0..7] when
// singleDes, two-key Triple DES on key[0..15] otherwise. The functions below without one use
// the session key of a context's slot; a DESFire session passes its own.
struct LegacyKey {
  const uint8_t* key;
  bool singleDes;
};

// False, with nothing written, for a count of 0 or above kMaxSecureData.
bool MacOfData(const SlotView& slot, const uint8_t* data, size_t count, uint8_t mac[kMacSize]);
bool MacOfData(const LegacyKey& key, const uint8_t* data, size_t count, uint8_t mac[kMacSize]);
// Whether `mac` is the MAC of the data; compared in constant time.
bool MacMatches(const SlotView& slot, const uint8_t* data, size_t count, const uint8_t* mac);

// Data, CRC and padding in send mode. Returns the cryptogram's length, or 0 (nothing
// written) when the padded data would pass kMaxSecureData or there is no data.
size_t EncipherForCard(const SlotView& slot, const uint8_t* data, size_t count,
                       uint8_t* cryptogram);
size_t EncipherForCard(const LegacyKey& key, const uint8_t* data, size_t count,
                       uint8_t* cryptogram);
// The send-mode chain alone over whole blocks that the caller has laid out; count is a
// multiple of 8 up to kMaxSecureData.
void EncipherBlocksForCard(const SlotView& slot, const uint8_t* blocks, size_t count,
                           uint8_t* cryptogram);
void EncipherBlocksForCard(const LegacyKey& key, const uint8_t* blocks, size_t count,
                           uint8_t* cryptogram);

// Deciphers a received cryptogram into `plain` (expectedLength bytes) and checks the CRC that
// follows them. False, with nothing written, when there is no expected data, or the cryptogram
// is not whole blocks, too short for the data and its CRC, longer than kMaxSecureData, or
// fails the CRC.
bool DecipherFromCard(const SlotView& slot, const uint8_t* cryptogram, size_t count,
                      size_t expectedLength, uint8_t* plain);
bool DecipherFromCard(const LegacyKey& key, const uint8_t* cryptogram, size_t count,
                      size_t expectedLength, uint8_t* plain);

}  // namespace rdr
