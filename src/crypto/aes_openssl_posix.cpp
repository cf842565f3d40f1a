// AES-128 on libcrypto's EVP interface, which picks the processor's AES instructions where
// there are any (constant time, unlike a table-driven AES).
//
// Each direction has its context, made with the first key and kept: a new key or IV goes into
// the same context, so no call after the first allocates. The contexts run CBC without
// padding; one block from a zero IV is ECB.
#include <openssl/evp.h>

#include <cstring>

#include "crypto/aes.h"

namespace rdr {
namespace {

constexpr int kEncrypt = 1;
constexpr int kDecrypt = 0;
constexpr int kKeepDirection = -1;
constexpr uint8_t kZero[kAesBlockSize] = {};

EVP_CIPHER_CTX* Context(void* handle) {
  return static_cast<EVP_CIPHER_CTX*>(handle);
}

// Keys the context in *handle, making it first if there is none.
bool Key(void** handle, int direction, const uint8_t* key) {
  if (*handle != nullptr) {
    return EVP_CipherInit_ex(Context(*handle), nullptr, nullptr, key, nullptr, direction) == 1;
  }
  EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
  if (context == nullptr) return false;
  if (EVP_CipherInit_ex(context, EVP_aes_128_cbc(), nullptr, key, kZero, direction) != 1 ||
      EVP_CIPHER_CTX_set_padding(context, 0) != 1) {
    EVP_CIPHER_CTX_free(context);
    return false;
  }
  *handle = context;
  return true;
}

// CBC of whole blocks from `iv`; the caller keeps the next chaining value.
bool Run(void* handle, const uint8_t* iv, const uint8_t* in, size_t length, uint8_t* out) {
  EVP_CIPHER_CTX* context = Context(handle);
  if (EVP_CipherInit_ex(context, nullptr, nullptr, nullptr, iv, kKeepDirection) != 1) return false;
  // EVP counts in int: a long input goes in pieces, the context chaining across them.
  constexpr size_t kPiece = 1 << 20;
  while (length > 0) {
    const size_t piece = length < kPiece ? length : kPiece;
    int written = 0;
    if (EVP_CipherUpdate(context, out, &written, in, static_cast<int>(piece)) != 1 ||
        static_cast<size_t>(written) != piece) {
      return false;
    }
    in += piece;
    out += piece;
    length -= piece;
  }
  return true;
}

}  // namespace

Aes128::~Aes128() {
  Release();
}

void Aes128::Release() {
  // Freeing a context cleanses its key schedule.
  EVP_CIPHER_CTX_free(Context(encrypt_));
  EVP_CIPHER_CTX_free(Context(decrypt_));
  encrypt_ = nullptr;
  decrypt_ = nullptr;
  keyed_ = false;
}

bool Aes128::SetKey(const uint8_t key[kAesKeySize]) {
  keyed_ = false;
  if (!Key(&encrypt_, kEncrypt, key) || !Key(&decrypt_, kDecrypt, key)) {
    Release();
    return false;
  }
  keyed_ = true;
  return true;
}

void Aes128::Clear() {
  if (!keyed_) return;
  // A zero key overwrites the schedule in place; the contexts stay for the next key.
  if (!Key(&encrypt_, kEncrypt, kZero) || !Key(&decrypt_, kDecrypt, kZero)) Release();
  keyed_ = false;
}

bool Aes128::EncryptBlock(const uint8_t in[kAesBlockSize], uint8_t out[kAesBlockSize]) {
  return keyed_ && Run(encrypt_, kZero, in, kAesBlockSize, out);
}

bool Aes128::EncryptCbc(uint8_t iv[kAesBlockSize], const uint8_t* in, size_t length, uint8_t* out) {
  if (!keyed_ || length % kAesBlockSize != 0) return false;
  if (length == 0) return true;
  if (!Run(encrypt_, iv, in, length, out)) return false;
  std::memcpy(iv, out + length - kAesBlockSize, kAesBlockSize);
  return true;
}

bool Aes128::DecryptCbc(uint8_t iv[kAesBlockSize], const uint8_t* in, size_t length, uint8_t* out) {
  if (!keyed_ || length % kAesBlockSize != 0) return false;
  if (length == 0) return true;
  uint8_t next[kAesBlockSize];
  std::memcpy(next, in + length - kAesBlockSize, kAesBlockSize);  // in may be out
  if (!Run(decrypt_, iv, in, length, out)) return false;
  std::memcpy(iv, next, kAesBlockSize);
  return true;
}

}  // namespace rdr
