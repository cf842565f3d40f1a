/*
 * Runs single blocks through two-key Triple DES: the constructor expands both 8-byte halves of the
 * key once, and each later call reuses those schedules in either direction.
 */
#include "triple_des.h"

#include <cstring>

namespace rdrsim {

TripleDes::TripleDes(const Key& key) {
  DES_cblock half;
  std::memcpy(half, key.data(), 8);
  DES_set_key_unchecked(&half, &k1_);
  std::memcpy(half, key.data() + 8, 8);
  DES_set_key_unchecked(&half, &k2_);
}

TripleDes::Block TripleDes::Run(const Block& block, int direction) const {
  DES_cblock in;
  DES_cblock out;
  std::memcpy(in, block.data(), block.size());
  // The first schedule serves again as the third, which makes this two-key EDE.
  DES_ecb3_encrypt(&in, &out, &k1_, &k2_, &k1_, direction);
  Block result;
  std::memcpy(result.data(), out, result.size());
  return result;
}

TripleDes::Block TripleDes::Encipher(const Block& block) const {
  return Run(block, DES_ENCRYPT);
}

TripleDes::Block TripleDes::Decipher(const Block& block) const {
  return Run(block, DES_DECRYPT);
}

}  // namespace rdrsim
