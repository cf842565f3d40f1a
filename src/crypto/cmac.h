// CMAC (NIST SP 800-38B) over a block cipher of 8 or 16 bytes (DES, two-key and three-key
// Triple DES, AES-128), with a chaining value to start from: zero for the standard, the
// running IV for DESFire EV1.
//
// The subkeys are derived once per key (Init); the message body runs through the cipher as
// bulk CBC, a chunk at a time, not a call per block. The full last block is the result;
// DESFire sends its first 8 bytes and keeps the whole block as the next IV.
#pragma once

#include <cstddef>
#include <cstdint>

#include "crypto/block_cipher.h"

namespace rdr {

class Cmac {
 public:
  ~Cmac() { Clear(); }

  // Derives K1 and K2 from the keyed cipher, which must outlive this object's use. False
  // (not ready) when the cipher has no key or fails.
  bool Init(BlockCipher* cipher);
  // Wipes the subkeys and any message in progress; Init again before the next use.
  void Clear();
  bool Ready() const { return cipher_ != nullptr; }
  size_t BlockSize() const { return blockSize_; }
  const uint8_t* Subkey1() const { return k1_; }
  const uint8_t* Subkey2() const { return k2_; }

  // A message in pieces: Begin, any number of Update, Finish. `iv` is BlockSize() bytes, or
  // null for zero. Finish writes BlockSize() bytes and leaves the object ready for the next
  // Begin. False when not ready or when the cipher fails.
  bool Begin(const uint8_t* iv);
  bool Update(const uint8_t* data, size_t count);
  bool Finish(uint8_t* mac);

  // Begin, Update and Finish in one.
  bool Compute(const uint8_t* iv, const uint8_t* data, size_t count, uint8_t* mac);

 private:
  BlockCipher* cipher_ = nullptr;
  size_t blockSize_ = 0;
  uint8_t k1_[kMaxCipherBlock] = {};
  uint8_t k2_[kMaxCipherBlock] = {};
  uint8_t chain_[kMaxCipherBlock] = {};
  // The last block seen is held back: only Finish knows whether it is the message's last.
  uint8_t pending_[kMaxCipherBlock] = {};
  size_t pendingCount_ = 0;
};

}  // namespace rdr
