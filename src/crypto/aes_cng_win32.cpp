// AES-128 on CNG (bcrypt.dll, a system DLL of every Windows since Vista).
//
// One algorithm handle in ECB mode serves the process (CNG allows it on any thread); each
// object keeps one key handle, used both ways. The CBC chaining is done here: what CNG does
// with the IV of a CBC key between calls differs (Wine's bcrypt runs on from the last call
// when it is given the same or a zero IV, Windows starts from it), and a chained MAC must not
// depend on that. CNG keeps the key object itself and wipes it when the key is destroyed.
#include <windows.h>
// windows.h first: bcrypt.h uses its types.
#include <bcrypt.h>

#include <cstring>

#include "crypto/aes.h"

namespace rdr {
namespace {

BCRYPT_ALG_HANDLE OpenAlgorithm() {
  BCRYPT_ALG_HANDLE algorithm = nullptr;
  if (!BCRYPT_SUCCESS(BCryptOpenAlgorithmProvider(&algorithm, BCRYPT_AES_ALGORITHM, nullptr, 0))) {
    return nullptr;
  }
  const wchar_t mode[] = BCRYPT_CHAIN_MODE_ECB;
  if (!BCRYPT_SUCCESS(BCryptSetProperty(algorithm, BCRYPT_CHAINING_MODE,
                                        reinterpret_cast<PUCHAR>(const_cast<wchar_t*>(mode)),
                                        sizeof mode, 0))) {
    BCryptCloseAlgorithmProvider(algorithm, 0);
    return nullptr;
  }
  return algorithm;
}

// Opened once, on first use; kept for the life of the process.
BCRYPT_ALG_HANDLE Algorithm() {
  static const BCRYPT_ALG_HANDLE algorithm = OpenAlgorithm();
  return algorithm;
}

BCRYPT_KEY_HANDLE KeyHandle(void* handle) {
  return static_cast<BCRYPT_KEY_HANDLE>(handle);
}

// Whole blocks, each on its own: ECB has no state between blocks or calls.
bool Ecb(void* handle, bool encrypt, const uint8_t* in, size_t length, uint8_t* out) {
  ULONG written = 0;
  PUCHAR input = const_cast<PUCHAR>(in);
  const ULONG count = static_cast<ULONG>(length);
  const NTSTATUS status = encrypt ? BCryptEncrypt(KeyHandle(handle), input, count, nullptr, nullptr,
                                                  0, out, count, &written, 0)
                                  : BCryptDecrypt(KeyHandle(handle), input, count, nullptr, nullptr,
                                                  0, out, count, &written, 0);
  return BCRYPT_SUCCESS(status) && written == count;
}

void Xor(uint8_t* block, const uint8_t* other) {
  for (size_t i = 0; i < kAesBlockSize; ++i) block[i] ^= other[i];
}

}  // namespace

Aes128::~Aes128() {
  Release();
}

void Aes128::Release() {
  if (encrypt_ != nullptr) BCryptDestroyKey(KeyHandle(encrypt_));
  encrypt_ = nullptr;
  keyed_ = false;
}

bool Aes128::SetKey(const uint8_t key[kAesKeySize]) {
  Release();
  BCRYPT_ALG_HANDLE algorithm = Algorithm();
  if (algorithm == nullptr) return false;
  BCRYPT_KEY_HANDLE handle = nullptr;
  if (!BCRYPT_SUCCESS(BCryptGenerateSymmetricKey(algorithm, &handle, nullptr, 0,
                                                 const_cast<PUCHAR>(key), kAesKeySize, 0))) {
    return false;
  }
  encrypt_ = handle;
  keyed_ = true;
  return true;
}

void Aes128::Clear() {
  Release();
}

bool Aes128::EncryptBlock(const uint8_t in[kAesBlockSize], uint8_t out[kAesBlockSize]) {
  return keyed_ && Ecb(encrypt_, true, in, kAesBlockSize, out);
}

bool Aes128::EncryptCbc(uint8_t iv[kAesBlockSize], const uint8_t* in, size_t length, uint8_t* out) {
  if (!keyed_ || length % kAesBlockSize != 0) return false;
  uint8_t chain[kAesBlockSize];
  std::memcpy(chain, iv, kAesBlockSize);
  for (size_t offset = 0; offset < length; offset += kAesBlockSize) {
    Xor(chain, in + offset);
    if (!Ecb(encrypt_, true, chain, kAesBlockSize, chain)) return false;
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
    if (!Ecb(encrypt_, false, cryptogram, piece, out + offset)) return false;
    for (size_t at = 0; at < piece; at += kAesBlockSize) {
      Xor(out + offset + at, chain);
      std::memcpy(chain, cryptogram + at, kAesBlockSize);
    }
  }
  std::memcpy(iv, chain, kAesBlockSize);
  return true;
}

}  // namespace rdr
