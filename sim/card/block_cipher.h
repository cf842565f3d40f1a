// The block cipher of an EV1 key or session key: AES-128 from OpenSSL's EVP, the DES family on
// the simulator's Triple DES engine. CBC runs in the true encipher direction both ways (EV1
// has none of the first generation's send mode), the chaining value carried by the caller.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <variant>

#include <openssl/types.h>

#include "rdrsim/desfire_card.h"
#include "triple_des.h"

namespace rdrsim {

inline constexpr size_t kMaxBlock = 16;

class BlockCipher {
 public:
  explicit BlockCipher(const TypedKey& key);

  size_t BlockSize() const { return aes_ ? 16 : 8; }
  void Encipher(std::span<uint8_t> block) const;  // one block, in place
  // Whole blocks in place; `iv` (BlockSize bytes) ends as the last cipher block.
  void CbcEncipher(std::span<uint8_t> data, std::span<uint8_t> iv) const;
  void CbcDecipher(std::span<uint8_t> data, std::span<uint8_t> iv) const;

 private:
  void Run(std::span<uint8_t> block, bool encipher) const;

  std::shared_ptr<EVP_CIPHER_CTX> aes_;  // enciphers; null for the DES family
  std::shared_ptr<EVP_CIPHER_CTX> aesBack_;
  std::variant<std::monostate, TripleDes> des_;
};

}  // namespace rdrsim
