// AES-128 from the platform's vetted cryptography: OpenSSL's libcrypto on Linux, CNG
// (bcrypt.dll) on Windows. Never a table-driven AES of our own, whose lookups leak the key
// through cache timing.
//
// The key is set once and its platform context kept, so that each call costs the cipher and
// not a key schedule. One object is used by one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>

namespace rdr {

inline constexpr size_t kAesBlockSize = 16;
inline constexpr size_t kAesKeySize = 16;

class Aes128 {
 public:
  Aes128() = default;
  ~Aes128();
  Aes128(const Aes128&) = delete;
  Aes128& operator=(const Aes128&) = delete;

  // Keys the cipher. False, with no key left, when the platform refuses. The platform
  // context is made on the first call and kept: later calls allocate nothing.
  bool SetKey(const uint8_t key[kAesKeySize]);
  // Forgets the key (the platform wipes its copy); the context stays for the next key.
  void Clear();
  bool HasKey() const { return keyed_; }

  // One block, no chaining.
  bool EncryptBlock(const uint8_t in[kAesBlockSize], uint8_t out[kAesBlockSize]);

  // CBC over in[0, length), length a multiple of kAesBlockSize (0 does nothing). `iv` holds
  // the chaining value on entry and the next one on return (the last cryptogram block), so
  // that consecutive calls chain. in == out is allowed. False, with `iv` unchanged, for a
  // length that is not whole blocks, no key, or a platform failure.
  bool EncryptCbc(uint8_t iv[kAesBlockSize], const uint8_t* in, size_t length, uint8_t* out);
  bool DecryptCbc(uint8_t iv[kAesBlockSize], const uint8_t* in, size_t length, uint8_t* out);

 private:
  void Release();

  // The platform's objects: libcrypto's encrypt and decrypt contexts, or CNG's key handle.
  void* encrypt_ = nullptr;
  void* decrypt_ = nullptr;
  bool keyed_ = false;
  // Where libcrypto's contexts left their CBC chains (unused by CNG, which takes an IV per
  // call).
  uint8_t encryptChain_[kAesBlockSize] = {};
  uint8_t decryptChain_[kAesBlockSize] = {};
};

}  // namespace rdr
