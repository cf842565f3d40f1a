/*
 * Runs CBC by chaining single-block DES calls under a schedule built once per key. SetKey fills
 * that schedule, and both directions check it through HasKey before touching data. The last
 * cryptogram block goes back into iv, so a long message can be processed in successive calls.
 */
#include "crypto/des_cipher.h"

#include <cstring>

#include "crypto/des_schedule.h"
#include "crypto/secure_wipe.h"

namespace rdr {

bool DesCipher::SetKey(const uint8_t* key, size_t keySize) {
  // MakeDesSchedule leaves the schedule untouched for a bad size, so without this wipe a failed
  // SetKey would keep the old key.
  Clear();
  return MakeDesSchedule(key, keySize, &schedule_);
}

void DesCipher::Clear() {
  // Zeroing also sets stages to 0, which makes HasKey() false.
  SecureWipe(&schedule_, sizeof schedule_);
}

bool DesCipher::EncryptCbc(uint8_t iv[kDesBlockSize], const uint8_t* in, size_t length,
                           uint8_t* out) const {
  if (!HasKey() || length % kDesBlockSize != 0) return false;
  uint8_t chain[kDesBlockSize];
  std::memcpy(chain, iv, kDesBlockSize);
  for (size_t offset = 0; offset < length; offset += kDesBlockSize) {
    for (size_t i = 0; i < kDesBlockSize; ++i) chain[i] ^= in[offset + i];
    DesEncryptBlock(schedule_, chain, chain);
    std::memcpy(out + offset, chain, kDesBlockSize);
  }
  // For length 0 the loop is skipped and iv keeps its value.
  std::memcpy(iv, chain, kDesBlockSize);
  return true;
}

bool DesCipher::DecryptCbc(uint8_t iv[kDesBlockSize], const uint8_t* in, size_t length,
                           uint8_t* out) const {
  if (!HasKey() || length % kDesBlockSize != 0) return false;
  uint8_t chain[kDesBlockSize];
  std::memcpy(chain, iv, kDesBlockSize);
  for (size_t offset = 0; offset < length; offset += kDesBlockSize) {
    // The cryptogram block is the next chaining value; keep it before out overwrites it.
    uint8_t block[kDesBlockSize];
    std::memcpy(block, in + offset, kDesBlockSize);
    DesDecryptBlock(schedule_, block, out + offset);
    for (size_t i = 0; i < kDesBlockSize; ++i) out[offset + i] ^= chain[i];
    std::memcpy(chain, block, kDesBlockSize);
  }
  std::memcpy(iv, chain, kDesBlockSize);
  return true;
}

}  // namespace rdr
