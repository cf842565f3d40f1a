// CMAC (NIST SP 800-38B) on the card's block cipher, started from a chaining value instead of
// zeros: EV1 secure messaging runs one CBC chain through every MAC of a session.
#pragma once

#include <array>
#include <span>

#include "block_cipher.h"

namespace rdrsim {

using MacBlock = std::array<uint8_t, kMaxBlock>;  // the first BlockSize bytes count

class Cmac {
 public:
  explicit Cmac(BlockCipher cipher);

  const BlockCipher& Cipher() const { return cipher_; }
  // The whole last block, from chaining value `iv`.
  MacBlock Of(std::span<const uint8_t> iv, std::span<const uint8_t> message) const;

 private:
  BlockCipher cipher_;
  MacBlock k1_{};
  MacBlock k2_{};
};

}  // namespace rdrsim
