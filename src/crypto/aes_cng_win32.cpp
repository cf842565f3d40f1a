// AES-128 on CNG: the system's ECB cipher (platform/cng_aes.h), with the CBC chaining done here
// so that it is the same on Windows and under Wine. Each object keeps one CNG key, used both
// ways.
#include <cstring>

#include "crypto/aes.h"
#include "platform/cng_aes.h"

namespace rdr {
namespace {

void Xor(uint8_t* block, const uint8_t* other) {
  for (size_t i = 0; i < kAesBlockSize; ++i) block[i] ^= other[i];
}

}  // namespace

Aes128::~Aes128() {
  Release();
}

void Aes128::Release() {
  platform::CngAesDestroy(encrypt_);
  encrypt_ = nullptr;
  keyed_ = false;
}

bool Aes128::SetKey(const uint8_t key[kAesKeySize]) {
  Release();
  static_assert(kAesKeySize == platform::kCngAesKeySize);
  encrypt_ = platform::CngAesKey(key);
  if (encrypt_ == nullptr) return false;
  keyed_ = true;
  return true;
}

void Aes128::Clear() {
  Release();
}

bool Aes128::EncryptBlock(const uint8_t in[kAesBlockSize], uint8_t out[kAesBlockSize]) {
  return keyed_ && platform::CngAesEcb(encrypt_, true, in, kAesBlockSize, out);
}

bool Aes128::EncryptCbc(uint8_t iv[kAesBlockSize], const uint8_t* in, size_t length, uint8_t* out) {
  if (!keyed_ || length % kAesBlockSize != 0) return false;
  uint8_t chain[kAesBlockSize];
  std::memcpy(chain, iv, kAesBlockSize);
  for (size_t offset = 0; offset < length; offset += kAesBlockSize) {
    Xor(chain, in + offset);
    if (!platform::CngAesEcb(encrypt_, true, chain, kAesBlockSize, chain)) return false;
    std::memcpy(out + offset, chain, kAesBlockSize);
  }
  std::memcpy(iv, chain, kAesBlockSize);
  return true;
}

// Deciphered in pieces of one call each; the cryptogram of a piece is copied first, as it is
// the next blocks' chaining value and `out` may be `in`.
bool Aes128::DecryptCbc(uint8_t iv[kAesBlockSize], const uint8_t* in, size_t length, uint8_t* out) {
  if (!keyed_ || length % kAesBlockSize != 0) return false;
  constexpr size_t kPiece = 256;
  uint8_t chain[kAesBlockSize];
  std::memcpy(chain, iv, kAesBlockSize);
  uint8_t cryptogram[kPiece];
  for (size_t offset = 0; offset < length; offset += kPiece) {
    const size_t piece = length - offset < kPiece ? length - offset : kPiece;
    std::memcpy(cryptogram, in + offset, piece);
    if (!platform::CngAesEcb(encrypt_, false, cryptogram, piece, out + offset)) return false;
    for (size_t at = 0; at < piece; at += kAesBlockSize) {
      Xor(out + offset + at, chain);
      std::memcpy(chain, cryptogram + at, kAesBlockSize);
    }
  }
  std::memcpy(iv, chain, kAesBlockSize);
  return true;
}

}  // namespace rdr
