/*
 * Protects and checks data for a legacy session with a MAC or with a CRC and cipher, holding no
 * state between calls. Sending runs the DES decipher operation in a chain of its own, while
 * receiving is plain CBC decryption. Lengths are rounded to 8-byte blocks throughout, and a
 * receiver that does not know the length finds it by trying CRC positions.
 */
#include "desfire/ev1/legacy_messaging.h"

#include <cstring>

#include "crypto/crc_a.h"
#include "crypto/des.h"
#include "crypto/secure_wipe.h"

namespace rdr {

namespace {

uint8_t Flags(LegacyKey key) {
  return key.singleDes ? 0 : RDR_DES_TRIPLE;
}

}  // namespace

// With 12 bytes the first 8 are MACed directly, and the other 4, padded with 4 zeros, continue
// from `chain` as IV. The IV flag is set only when whole blocks went before. With no data the MAC
// is four zero bytes.
void LegacyMac(LegacyKey key, const uint8_t* data, size_t count, uint8_t mac[kLegacyMacBytes]) {
  uint8_t chain[kLegacyBlock] = {};
  const size_t whole = count / kLegacyBlock * kLegacyBlock;
  if (whole > 0) DesCbcMac(Flags(key), key.key, data, whole, chain);
  if (whole < count) {
    uint8_t last[kLegacyBlock] = {};
    std::memcpy(last, data + whole, count - whole);
    const uint8_t flags = whole > 0 ? static_cast<uint8_t>(Flags(key) | RDR_DES_IV) : Flags(key);
    DesCbcMac(flags, key.key, last, kLegacyBlock, chain);
    SecureWipe(last, sizeof last);
  }
  std::memcpy(mac, chain, kLegacyMacBytes);
}

// Each call starts from a zero chain, so a message split over two calls needs its last cryptogram
// block folded into the next input, as LegacyEncipher does.
void LegacyEncipherBlocks(LegacyKey key, const uint8_t* blocks, size_t count, uint8_t* cryptogram) {
  uint8_t chained[kLegacyBlock] = {};
  for (size_t offset = 0; offset + kLegacyBlock <= count; offset += kLegacyBlock) {
    for (size_t i = 0; i < kLegacyBlock; ++i) chained[i] ^= blocks[offset + i];
    DesCbcDecrypt(Flags(key), key.key, chained, kLegacyBlock, cryptogram + offset);
    std::memcpy(chained, cryptogram + offset, kLegacyBlock);
  }
}

size_t LegacyEncipher(LegacyKey key, const uint8_t* data, size_t count, uint8_t* cryptogram) {
  const size_t length = LegacyPadded(count + kLegacyCrcSize);
  const uint16_t crc = ComputeCrcA(data, count);
  // The whole blocks of data go as they are; the tail block(s) carry the rest, CRC, padding.
  const size_t whole = count / kLegacyBlock * kLegacyBlock;
  // Up to 7 leftover bytes and 2 of CRC can spill into a second block: 14 bytes leave 6 + 2 = 8,
  // but 15 leave 7 + 2 = 9 and the total grows to 24.
  uint8_t tail[2 * kLegacyBlock] = {};
  WipeOnExit wipe(tail, sizeof tail);
  std::memcpy(tail, data + whole, count - whole);
  tail[count - whole] = static_cast<uint8_t>(crc & 0xFF);
  tail[count - whole + 1] = static_cast<uint8_t>(crc >> 8);
  LegacyEncipherBlocks(key, data, whole, cryptogram);
  // The chain runs on from the last whole block: fold it into the tail's first block.
  if (whole > 0) {
    for (size_t i = 0; i < kLegacyBlock; ++i) tail[i] ^= cryptogram[whole - kLegacyBlock + i];
  }
  LegacyEncipherBlocks(key, tail, length - whole, cryptogram + whole);
  return length;
}

bool LegacyDecipher(LegacyKey key, const uint8_t* cryptogram, size_t count, size_t expectedLength,
                    uint8_t* plain) {
  if (count % kLegacyBlock != 0 || count < expectedLength + kLegacyCrcSize) return false;
  // `plain` is overwritten before the CRC is known, so its contents count only when true is
  // returned.
  DesCbcDecrypt(Flags(key), key.key, cryptogram, count, plain);
  return LegacyCrcFollows(plain, expectedLength);
}

bool LegacyCrcFollows(const uint8_t* plain, size_t length) {
  const uint16_t crc = ComputeCrcA(plain, length);
  const uint8_t sent[kLegacyCrcSize] = {static_cast<uint8_t>(crc & 0xFF),
                                        static_cast<uint8_t>(crc >> 8)};
  return ConstantTimeEqual(plain + length, sent, kLegacyCrcSize);
}

// For 16 bytes the candidates run from 14 down to 7, since 6 + 2 would have fitted in one block.
// Once `tail` holds a nonzero byte, no shorter candidate can pass.
bool LegacyFindPlainLength(const uint8_t* plain, size_t count, size_t* length) {
  uint8_t tail = 0;  // OR of the bytes after the candidate's CRC
  for (size_t padding = 0; padding < kLegacyBlock && padding + kLegacyCrcSize <= count; ++padding) {
    const size_t candidate = count - kLegacyCrcSize - padding;
    if (padding > 0) tail |= plain[count - padding];
    if (LegacyPadded(candidate + kLegacyCrcSize) != count) break;
    if (tail == 0 && LegacyCrcFollows(plain, candidate)) {
      *length = candidate;
      return true;
    }
  }
  return false;
}

}  // namespace rdr
