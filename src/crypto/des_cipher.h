// DES, two-key and three-key Triple DES under a key set once, in CBC over whole blocks, on
// the library's DES engine (des.h). The key schedule lives in the object: nothing is
// allocated, and it is wiped by Clear() and on destruction.
#pragma once

#include <cstddef>
#include <cstdint>

#include "crypto/des_schedule.h"

namespace rdr {

inline constexpr size_t kDesBlockSize = 8;

class DesCipher {
 public:
  DesCipher() = default;
  ~DesCipher() { Clear(); }
  DesCipher(const DesCipher&) = delete;
  DesCipher& operator=(const DesCipher&) = delete;

  // keySize 8: DES; 16: E_K1 D_K2 E_K1; 24: E_K3 D_K2 E_K1 (three-key). False for any
  // other size. Parity bits are ignored, as DES ignores them.
  bool SetKey(const uint8_t* key, size_t keySize);
  void Clear();
  bool HasKey() const { return schedule_.stages != 0; }

  // CBC over in[0, length), length a multiple of 8; `iv` in and the next chaining value out
  // (the last cryptogram block). in == out is allowed. False for a length that is not whole
  // blocks or no key.
  bool EncryptCbc(uint8_t iv[kDesBlockSize], const uint8_t* in, size_t length, uint8_t* out) const;
  bool DecryptCbc(uint8_t iv[kDesBlockSize], const uint8_t* in, size_t length, uint8_t* out) const;

 private:
  DesSchedule schedule_;
};

}  // namespace rdr
