// One keyed block cipher of the DESFire family: DES, two-key or three-key Triple DES (on our
// DES engine) or AES-128 (the platform's). The EV1 session and the CMAC run on it without
// caring which. Nothing is allocated but AES's platform context on its first key.
#pragma once

#include <cstddef>
#include <cstdint>

#include "crypto/aes.h"
#include "crypto/des_cipher.h"

namespace rdr {

enum class CipherKind : uint8_t { kNone, kDes, kTripleDes2, kTripleDes3, kAes128 };

inline constexpr size_t kMaxCipherBlock = 16;
inline constexpr size_t kMaxCipherKey = 24;

// 8, 16, 24 and 16 bytes; 0 for kNone.
constexpr size_t CipherKeySize(CipherKind kind) {
  switch (kind) {
    case CipherKind::kDes:
      return 8;
    case CipherKind::kTripleDes2:
    case CipherKind::kAes128:
      return 16;
    case CipherKind::kTripleDes3:
      return 24;
    case CipherKind::kNone:
      break;
  }
  return 0;
}

// 16 for AES, 8 for the DES family; 0 for kNone.
constexpr size_t CipherBlockSize(CipherKind kind) {
  return kind == CipherKind::kAes128 ? 16 : kind == CipherKind::kNone ? 0 : 8;
}

class BlockCipher {
 public:
  // Keys the cipher with CipherKeySize(kind) bytes. False, with no key left, for kNone or a
  // platform failure.
  bool SetKey(CipherKind kind, const uint8_t* key);
  // Forgets and wipes the key.
  void Clear();
  CipherKind Kind() const { return kind_; }
  size_t BlockSize() const { return CipherBlockSize(kind_); }

  // CBC over whole blocks of BlockSize(); iv[BlockSize()] in, the next chaining value out.
  // in == out is allowed. False (nothing done) for a partial block, no key, or a platform
  // failure.
  bool EncryptCbc(uint8_t* iv, const uint8_t* in, size_t length, uint8_t* out);
  bool DecryptCbc(uint8_t* iv, const uint8_t* in, size_t length, uint8_t* out);

 private:
  CipherKind kind_ = CipherKind::kNone;
  Aes128 aes_;
  DesCipher des_;
};

}  // namespace rdr
