/*
 * Routes CBC calls to the AES or the DES engine by the kind that SetKey recorded last, so keying
 * comes first.
 */
#include "crypto/block_cipher.h"

namespace rdr {

bool BlockCipher::SetKey(CipherKind kind, const uint8_t* key) {
  // Clears both engines, so going from DES to AES leaves no old DES key behind.
  Clear();
  const bool keyed = kind == CipherKind::kAes128 ? aes_.SetKey(key)
                     : kind == CipherKind::kNone ? false
                                                 : des_.SetKey(key, CipherKeySize(kind));
  // Set only on success: after a refused key the kind stays kNone and BlockSize() is 0.
  if (keyed) kind_ = kind;
  return keyed;
}

void BlockCipher::Clear() {
  aes_.Clear();
  des_.Clear();
  kind_ = CipherKind::kNone;
}

bool BlockCipher::EncryptCbc(uint8_t* iv, const uint8_t* in, size_t length, uint8_t* out) {
  switch (kind_) {
    case CipherKind::kAes128:
      return aes_.EncryptCbc(iv, in, length, out);
    case CipherKind::kNone:
      return false;
    default:
      return des_.EncryptCbc(iv, in, length, out);
  }
}

bool BlockCipher::DecryptCbc(uint8_t* iv, const uint8_t* in, size_t length, uint8_t* out) {
  switch (kind_) {
    case CipherKind::kAes128:
      return aes_.DecryptCbc(iv, in, length, out);
    case CipherKind::kNone:
      return false;
    // The three DES kinds land here, as would a new kind without its own case.
    default:
      return des_.DecryptCbc(iv, in, length, out);
  }
}

}  // namespace rdr
