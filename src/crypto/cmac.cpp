#include "crypto/cmac.h"

#include <cstring>

#include "crypto/secure_wipe.h"

namespace rdr {
namespace {

// The constant R_b of the subkey doubling: x^128 + x^7 + x^2 + x + 1 for 16-byte blocks,
// x^64 + x^4 + x^3 + x + 1 for 8-byte blocks.
constexpr uint8_t kRb16 = 0x87;
constexpr uint8_t kRb8 = 0x1B;

// The cipher's output is of no use to a MAC but the last block; bulk input goes through this
// many bytes at a time.
constexpr size_t kChunk = 1024;

// out = in * x in GF(2^(8*size)): shift left one bit, fold the carry back in with R_b.
void Double(const uint8_t* in, size_t size, uint8_t* out) {
  const uint8_t carry = static_cast<uint8_t>(in[0] >> 7);
  for (size_t i = 0; i + 1 < size; ++i) {
    out[i] = static_cast<uint8_t>((in[i] << 1) | (in[i + 1] >> 7));
  }
  out[size - 1] = static_cast<uint8_t>(in[size - 1] << 1);
  // Without a branch on the secret carry.
  const uint8_t rb = size == 16 ? kRb16 : kRb8;
  out[size - 1] ^= static_cast<uint8_t>(rb & (0 - carry));
}

}  // namespace

bool Cmac::Init(BlockCipher* cipher) {
  Clear();
  const size_t size = cipher->BlockSize();
  if (size != 8 && size != 16) return false;
  uint8_t l[kMaxCipherBlock] = {};
  uint8_t iv[kMaxCipherBlock] = {};
  WipeOnExit wipe(l, sizeof l);
  if (!cipher->EncryptCbc(iv, l, size, l)) return false;
  Double(l, size, k1_);
  Double(k1_, size, k2_);
  cipher_ = cipher;
  blockSize_ = size;
  return true;
}

void Cmac::Clear() {
  SecureWipe(k1_, sizeof k1_);
  SecureWipe(k2_, sizeof k2_);
  SecureWipe(chain_, sizeof chain_);
  SecureWipe(pending_, sizeof pending_);
  pendingCount_ = 0;
  cipher_ = nullptr;
  blockSize_ = 0;
}

bool Cmac::Begin(const uint8_t* iv) {
  if (!Ready()) return false;
  if (iv != nullptr) {
    std::memcpy(chain_, iv, blockSize_);
  } else {
    std::memset(chain_, 0, blockSize_);
  }
  pendingCount_ = 0;
  return true;
}

bool Cmac::Update(const uint8_t* data, size_t count) {
  if (!Ready()) return false;
  if (count == 0) return true;
  // Cryptogram blocks under the key, not key material: not wiped.
  uint8_t scratch[kChunk];
  // Top the held-back block up; it is chained only once more data shows it is not the last.
  const size_t fill = pendingCount_ < blockSize_ ? blockSize_ - pendingCount_ : 0;
  const size_t taken = count < fill ? count : fill;
  std::memcpy(pending_ + pendingCount_, data, taken);
  pendingCount_ += taken;
  data += taken;
  count -= taken;
  if (count == 0) return true;
  if (!cipher_->EncryptCbc(chain_, pending_, blockSize_, scratch)) return false;
  pendingCount_ = 0;
  // Whole blocks in bulk, all but the last byte's block.
  size_t bulk = (count - 1) / blockSize_ * blockSize_;
  while (bulk > 0) {
    const size_t piece = bulk < kChunk ? bulk : kChunk;
    if (!cipher_->EncryptCbc(chain_, data, piece, scratch)) return false;
    data += piece;
    count -= piece;
    bulk -= piece;
  }
  std::memcpy(pending_, data, count);
  pendingCount_ = count;
  return true;
}

bool Cmac::Finish(uint8_t* mac) {
  if (!Ready()) return false;
  uint8_t last[kMaxCipherBlock] = {};
  WipeOnExit wipe(last, sizeof last);
  std::memcpy(last, pending_, pendingCount_);
  const uint8_t* subkey = k1_;
  if (pendingCount_ < blockSize_) {
    last[pendingCount_] = 0x80;
    subkey = k2_;
  }
  for (size_t i = 0; i < blockSize_; ++i) last[i] ^= subkey[i];
  if (!cipher_->EncryptCbc(chain_, last, blockSize_, last)) return false;
  std::memcpy(mac, chain_, blockSize_);
  SecureWipe(pending_, sizeof pending_);
  pendingCount_ = 0;
  return true;
}

bool Cmac::Compute(const uint8_t* iv, const uint8_t* data, size_t count, uint8_t* mac) {
  return Begin(iv) && Update(data, count) && Finish(mac);
}

}  // namespace rdr
