// The simulator's one DES engine: Triple DES (E_K1 D_K2 E_K3) from OpenSSL, with two keys
// (K3 = K1; single DES when both halves of the key are equal) or three. The card, the SAM and the
// firmware packer build their modes on it.
#pragma once

#include <array>
#include <cstdint>

#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/des.h>

namespace rdrsim {

class TripleDes {
 public:
  using Key = std::array<uint8_t, 16>;
  using ThreeKey = std::array<uint8_t, 24>;
  using Block = std::array<uint8_t, 8>;

  // The key schedules, built once for every block the caller runs.
  explicit TripleDes(const Key& key);
  explicit TripleDes(const ThreeKey& key);
  Block Encipher(const Block& block) const;
  Block Decipher(const Block& block) const;

 private:
  Block Run(const Block& block, int direction) const;

  // OpenSSL takes the schedules through non-const pointers, though it only reads them.
  mutable DES_key_schedule k1_;
  mutable DES_key_schedule k2_;
  mutable DES_key_schedule k3_;
};

}  // namespace rdrsim
