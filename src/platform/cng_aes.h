// AES-128 in ECB mode from CNG (bcrypt.dll), the cipher Windows builds of the library use. The
// crypto layer's Aes128 chains blocks on top of it; only this file's twin names CNG.
#pragma once

#include <cstddef>
#include <cstdint>

namespace rdr::platform {

inline constexpr size_t kCngAesKeySize = 16;

// A key object, or nullptr when CNG refuses. CNG keeps its own copy of the key and wipes it
// when the key is destroyed.
void* CngAesKey(const uint8_t key[kCngAesKeySize]);
void CngAesDestroy(void* key);

// Whole blocks in [in, in + length), each on its own (ECB: no state between blocks or calls);
// in == out is allowed. False on a CNG failure.
bool CngAesEcb(void* key, bool encrypt, const uint8_t* in, size_t length, uint8_t* out);

}  // namespace rdr::platform
