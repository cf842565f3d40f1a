// AES-128 on CNG (bcrypt.dll, a system DLL of every Windows since Vista).
//
// One algorithm handle in CBC mode serves the process (CNG allows it on any thread); each
// object keeps one key handle, used both ways. One block from a zero IV is ECB. CNG keeps
// the key object itself and wipes it when the key is destroyed.
#include <windows.h>
// windows.h first: bcrypt.h uses its types.
#include <bcrypt.h>

#include <cstring>

#include "crypto/aes.h"

namespace rdr {
namespace {

constexpr uint8_t kZero[kAesBlockSize] = {};

BCRYPT_ALG_HANDLE OpenAlgorithm() {
  BCRYPT_ALG_HANDLE algorithm = nullptr;
  if (!BCRYPT_SUCCESS(BCryptOpenAlgorithmProvider(&algorithm, BCRYPT_AES_ALGORITHM, nullptr, 0))) {
    return nullptr;
  }
  const wchar_t mode[] = BCRYPT_CHAIN_MODE_CBC;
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

// CNG changes the IV it is given; the caller's chaining value is kept apart.
bool Run(void* handle, bool encrypt, const uint8_t* iv, const uint8_t* in, size_t length,
         uint8_t* out) {
  uint8_t chain[kAesBlockSize];
  std::memcpy(chain, iv, kAesBlockSize);
  ULONG written = 0;
  PUCHAR input = const_cast<PUCHAR>(in);
  const ULONG count = static_cast<ULONG>(length);
  const NTSTATUS status = encrypt ? BCryptEncrypt(KeyHandle(handle), input, count, nullptr, chain,
                                                  kAesBlockSize, out, count, &written, 0)
                                  : BCryptDecrypt(KeyHandle(handle), input, count, nullptr, chain,
                                                  kAesBlockSize, out, count, &written, 0);
  return BCRYPT_SUCCESS(status) && written == count;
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
  return keyed_ && Run(encrypt_, true, kZero, in, kAesBlockSize, out);
}

bool Aes128::EncryptCbc(uint8_t iv[kAesBlockSize], const uint8_t* in, size_t length, uint8_t* out) {
  if (!keyed_ || length % kAesBlockSize != 0) return false;
  if (length == 0) return true;
  if (!Run(encrypt_, true, iv, in, length, out)) return false;
  std::memcpy(iv, out + length - kAesBlockSize, kAesBlockSize);
  return true;
}

bool Aes128::DecryptCbc(uint8_t iv[kAesBlockSize], const uint8_t* in, size_t length, uint8_t* out) {
  if (!keyed_ || length % kAesBlockSize != 0) return false;
  if (length == 0) return true;
  uint8_t next[kAesBlockSize];
  std::memcpy(next, in + length - kAesBlockSize, kAesBlockSize);  // in may be out
  if (!Run(encrypt_, false, iv, in, length, out)) return false;
  std::memcpy(iv, next, kAesBlockSize);
  return true;
}

}  // namespace rdr
