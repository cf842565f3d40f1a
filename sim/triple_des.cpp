/*
 * Runs single 8-byte blocks through OpenSSL's Triple DES. The constructors expand the key into
 * three schedules, and both directions share Run, which differs only in the flag it is given.
 * Nothing carries over from one block to the next, so chaining is left to the caller.
 */
#include "triple_des.h"

#include <cstring>

namespace rdrsim {

namespace {

void Schedule(const uint8_t* bytes, DES_key_schedule& schedule) {
  DES_cblock part;
  std::memcpy(part, bytes, 8);
  // The unchecked call also takes weak keys and keys with wrong parity bits.
  DES_set_key_unchecked(&part, &schedule);
}

}  // namespace

TripleDes::TripleDes(const Key& key) {
  Schedule(key.data(), k1_);
  Schedule(key.data() + 8, k2_);
  k3_ = k1_;
}

TripleDes::TripleDes(const ThreeKey& key) {
  Schedule(key.data(), k1_);
  Schedule(key.data() + 8, k2_);
  Schedule(key.data() + 16, k3_);
}

TripleDes::Block TripleDes::Run(const Block& block, int direction) const {
  DES_cblock in;
  DES_cblock out;
  std::memcpy(in, block.data(), block.size());
  DES_ecb3_encrypt(&in, &out, &k1_, &k2_, &k3_, direction);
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
