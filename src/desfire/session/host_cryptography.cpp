/*
 * Chooses how the data of a file command travels (plain, with a MAC, or enciphered) and does the
 * host's side of that protection under a legacy session key. The overloads that take a slot wrap
 * its key in a LegacyKey and hand over to the LegacyKey overloads, so both routes give the same
 * bytes. Lengths are checked there before a MAC, a cryptogram with CRC or a decipherment is worked
 * out. Nothing is kept between calls.
 */
#include "desfire/session/host_cryptography.h"

#include <cstring>

#include "crypto/secure_wipe.h"
#include "desfire/desfire_context.h"
#include "desfire/ev1/legacy_messaging.h"

namespace rdr {

namespace {

// The result points at the slot's key bytes and holds no copy, so it must not outlive them. A
// SingleDes() value other than 1 selects Triple DES.
LegacyKey KeyOf(const SlotView& slot) {
  return {slot.SessionKey(), slot.SingleDes() == 1};
}

// Rounds up to whole cipher blocks: 7 gives (7 + 7) / 8 * 8 = 8, 8 stays 8, and 9 gives 16.
size_t Padded(size_t count) {
  return (count + kCipherBlock - 1) / kCipherBlock * kCipherBlock;
}

CommMode FileMode(const SlotView& slot) {
  switch (slot.FileCommSettings()) {
    case 1:
      return CommMode::kMaced;
    case 3:
      return CommMode::kEnciphered;
    // Setting 2 lands here too, so bit 0 alone decides nothing without bit 1 being looked at.
    default:
      return CommMode::kPlain;
  }
}

}  // namespace

CommMode SelectCommMode(const SlotView& slot, uint8_t accessSet, bool authenticationTest) {
  const uint16_t rights = slot.FileAccessRights();
  // Each right is a four-bit key number. In rights 0xE230 read is 0xE (free), write is key 2 and
  // read-write is key 3; the lowest digit plays no part here.
  const struct {
    uint8_t member;
    int shift;
  } kRights[] = {{kAccessRead, 12}, {kAccessWrite, 8}, {kAccessReadWrite, 4}};
  int members = 0;
  int free = 0;
  bool keyGrants = false;  // the authenticated key holds one of the rights that are not free
  for (const auto& right : kRights) {
    if ((accessSet & right.member) == 0) continue;
    ++members;
    const uint8_t key = (rights >> right.shift) & 0xF;
    if (key == kKeyFree) {
      ++free;
    } else if (key == slot.AuthKeyNo()) {
      keyGrants = true;
    }
  }
  // A set without a known member also ends here, as 0 equals 0.
  if (free == members) return CommMode::kPlain;
  // A card grants the command through its free right, and so talks plain, unless the key of
  // the session is the one that holds the other right.
  if (free > 0 && authenticationTest && (slot.Authenticated() != 1 || !keyGrants)) {
    return CommMode::kPlain;
  }
  // With rights 0xE230 and the set read plus write, a session under key 2 gets here, while one
  // under key 3 has already left with plain.
  return FileMode(slot);
}

bool MacOfData(const SlotView& slot, const uint8_t* data, size_t count, uint8_t mac[kMacSize]) {
  return MacOfData(KeyOf(slot), data, count, mac);
}

bool MacOfData(const LegacyKey& key, const uint8_t* data, size_t count, uint8_t mac[kMacSize]) {
  if (count == 0 || count > kMaxSecureData) return false;
  LegacyMac(key, data, count, mac);
  return true;
}

bool MacMatches(const SlotView& slot, const uint8_t* data, size_t count, const uint8_t* mac) {
  uint8_t expected[kMacSize];
  // The length check comes first: when MacOfData refuses the count, `expected` is unset and must
  // not be compared.
  return MacOfData(slot, data, count, expected) && ConstantTimeEqual(expected, mac, kMacSize);
}

void EncipherBlocksForCard(const SlotView& slot, const uint8_t* blocks, size_t count,
                           uint8_t* cryptogram) {
  EncipherBlocksForCard(KeyOf(slot), blocks, count, cryptogram);
}

void EncipherBlocksForCard(const LegacyKey& key, const uint8_t* blocks, size_t count,
                           uint8_t* cryptogram) {
  LegacyEncipherBlocks(key, blocks, count, cryptogram);
}

size_t EncipherForCard(const SlotView& slot, const uint8_t* data, size_t count,
                       uint8_t* cryptogram) {
  return EncipherForCard(KeyOf(slot), data, count, cryptogram);
}

size_t EncipherForCard(const LegacyKey& key, const uint8_t* data, size_t count,
                       uint8_t* cryptogram) {
  // The limit applies to the padded length: 238 bytes and the CRC make exactly 240 and pass, 239
  // pad to 248 and are refused.
  const size_t length = Padded(count + kCrcSize);
  if (count == 0 || length > kMaxSecureData) return 0;
  return LegacyEncipher(key, data, count, cryptogram);
}

bool DecipherFromCard(const SlotView& slot, const uint8_t* cryptogram, size_t count,
                      size_t expectedLength, uint8_t* plain) {
  return DecipherFromCard(KeyOf(slot), cryptogram, count, expectedLength, plain);
}

bool DecipherFromCard(const LegacyKey& key, const uint8_t* cryptogram, size_t count,
                      size_t expectedLength, uint8_t* plain) {
  if (expectedLength == 0 || count > kMaxSecureData) return false;
  // Deciphering into a local buffer leaves `plain` untouched on failure, and lets the caller's
  // buffer be just expectedLength bytes long, without room for CRC and padding.
  uint8_t clear[kMaxSecureData];
  WipeOnExit wipe(clear, sizeof clear);
  if (!LegacyDecipher(key, cryptogram, count, expectedLength, clear)) return false;
  std::memcpy(plain, clear, expectedLength);
  return true;
}

}  // namespace rdr
