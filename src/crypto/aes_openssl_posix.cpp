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
constexpr uint8_t kZero[kAesBlockSize] = {};

EVP_CIPHER_CTX* Context(void* handle) {
  return static_cast<EVP_CIPHER_CTX*>(handle);
}

// Keys the context in *handle, making it first if there is none; its chaining value is
// zero then.
bool Key(void** handle, int direction, const uint8_t* key) {
  if (*handle != nullptr) {
    return EVP_CipherInit_ex(Context(*handle), nullptr, nullptr, key, kZero, direction) == 1;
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

// Whole blocks through the context, chaining on from its last call.
bool Run(void* handle, const uint8_t* in, size_t length, uint8_t* out) {
  // EVP counts in int: a long input goes in pieces.
  constexpr size_t kPiece = 1 << 20;
  while (length > 0) {
    const size_t piece = length < kPiece ? length : kPiece;
    if (EVP_Cipher(Context(handle), out, in, static_cast<unsigned>(piece)) <= 0) return false;
    in += piece;
    out += piece;
    length -= piece;
  }
  return true;
}

void Xor(uint8_t* block, const uint8_t* a, const uint8_t* b) {
  for (size_t i = 0; i < kAesBlockSize; ++i) block[i] ^= static_cast<uint8_t>(a[i] ^ b[i]);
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
  std::memset(encryptChain_, 0, sizeof encryptChain_);
  std::memset(decryptChain_, 0, sizeof decryptChain_);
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
  uint8_t iv[kAesBlockSize] = {};
  return EncryptCbc(iv, in, kAesBlockSize, out);
}

// Setting an IV in a libcrypto context costs more than the cipher of a few blocks, so the
// contexts are never given one: each chains on from its own last block (encryptChain_,
// decryptChain_), and the first block is corrected by that value XOR the caller's IV.
bool Aes128::EncryptCbc(uint8_t iv[kAesBlockSize], const uint8_t* in, size_t length, uint8_t* out) {
  if (!keyed_ || length % kAesBlockSize != 0) return false;
  if (length == 0) return true;
  uint8_t first[kAesBlockSize];
  std::memcpy(first, in, kAesBlockSize);
  Xor(first, iv, encryptChain_);
  if (!Run(encrypt_, first, kAesBlockSize, out) ||
      !Run(encrypt_, in + kAesBlockSize, length - kAesBlockSize, out + kAesBlockSize)) {
    Release();  // the context's chaining value is unknown now
    return false;
  }
  std::memcpy(encryptChain_, out + length - kAesBlockSize, kAesBlockSize);
  std::memcpy(iv, encryptChain_, kAesBlockSize);
  return true;
}

bool Aes128::DecryptCbc(uint8_t iv[kAesBlockSize], const uint8_t* in, size_t length, uint8_t* out) {
  if (!keyed_ || length % kAesBlockSize != 0) return false;
  if (length == 0) return true;
  uint8_t next[kAesBlockSize];
  std::memcpy(next, in + length - kAesBlockSize, kAesBlockSize);  // in may be out
  if (!Run(decrypt_, in, length, out)) {
    Release();
    return false;
  }
  Xor(out, decryptChain_, iv);
  std::memcpy(decryptChain_, next, kAesBlockSize);
  std::memcpy(iv, next, kAesBlockSize);
  return true;
}

}  // namespace rdr
