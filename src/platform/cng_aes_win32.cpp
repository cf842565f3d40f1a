// AES-128 ECB on CNG (bcrypt.dll, a system DLL of every Windows since Vista).
//
// One algorithm handle in ECB mode serves the process (CNG allows it on any thread). ECB and
// not CNG's CBC: what CNG does with the IV of a CBC key between calls differs (Wine's bcrypt
// runs on from the last call when it is given the same or a zero IV, Windows starts from it),
// so the chaining is done above, where a chained MAC cannot depend on it.
#include <windows.h>
// windows.h first: bcrypt.h uses its types.
#include <bcrypt.h>

#include "platform/cng_aes.h"

namespace rdr::platform {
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

}  // namespace

void* CngAesKey(const uint8_t key[kCngAesKeySize]) {
  BCRYPT_ALG_HANDLE algorithm = Algorithm();
  if (algorithm == nullptr) return nullptr;
  BCRYPT_KEY_HANDLE handle = nullptr;
  if (!BCRYPT_SUCCESS(BCryptGenerateSymmetricKey(algorithm, &handle, nullptr, 0,
                                                 const_cast<PUCHAR>(key), kCngAesKeySize, 0))) {
    return nullptr;
  }
  return handle;
}

void CngAesDestroy(void* key) {
  if (key != nullptr) BCryptDestroyKey(static_cast<BCRYPT_KEY_HANDLE>(key));
}

bool CngAesEcb(void* key, bool encrypt, const uint8_t* in, size_t length, uint8_t* out) {
  const auto handle = static_cast<BCRYPT_KEY_HANDLE>(key);
  ULONG written = 0;
  PUCHAR input = const_cast<PUCHAR>(in);
  const ULONG count = static_cast<ULONG>(length);
  const NTSTATUS status =
      encrypt ? BCryptEncrypt(handle, input, count, nullptr, nullptr, 0, out, count, &written, 0)
              : BCryptDecrypt(handle, input, count, nullptr, nullptr, 0, out, count, &written, 0);
  return BCRYPT_SUCCESS(status) && written == count;
}

}  // namespace rdr::platform
