// Legacy DESFire authentication as a PC/SC application does it: wrapped APDUs, and the
// cipher from OpenSSL (neither the library's nor the driver's).
#include <algorithm>
#include <cstring>
#include <random>

#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/des.h>

#include "ifd_fixture.h"

namespace pcsctest {

namespace {

using Block = std::array<uint8_t, 8>;

// Two-key triple DES on single blocks: the first key half is used for the outer two passes, the
// second for the middle one.
class Cipher {
 public:
  explicit Cipher(const uint8_t key[16]) {
    DES_cblock half;
    std::memcpy(half, key, 8);
    // The unchecked form takes a key whatever its parity bits are, which DES itself does not use.
    DES_set_key_unchecked(&half, &k1_);
    std::memcpy(half, key + 8, 8);
    DES_set_key_unchecked(&half, &k2_);
  }
  Block Run(const Block& in, int direction) {
    DES_cblock a;
    DES_cblock b;
    std::memcpy(a, in.data(), 8);
    DES_ecb3_encrypt(&a, &b, &k1_, &k2_, &k1_, direction);
    Block out;
    std::memcpy(out.data(), b, 8);
    return out;
  }

 private:
  DES_key_schedule k1_;
  DES_key_schedule k2_;
};

Block RotateLeft(Block block) {
  std::rotate(block.begin(), block.begin() + 1, block.end());
  return block;
}

}  // namespace

// Three-pass exchange in which each side shows it can use the key. Returns false as soon as an
// answer has the wrong length or status.
bool Authenticate(IfdTest& test, DWORD lun, uint8_t keyNo, const uint8_t key[16]) {
  Cipher cipher(key);
  const Bytes challenge = test.Transmit(lun, Bytes{0x90, 0x0A, 0x00, 0x00, 0x01, keyNo, 0x00});
  // Eight enciphered bytes and the status 91 AF, "more to come", make ten.
  if (challenge.size() != 10 || challenge[8] != 0x91 || challenge[9] != 0xAF) return false;
  Block encrypted;
  std::copy_n(challenge.begin(), 8, encrypted.begin());
  const Block rndB = cipher.Run(encrypted, DES_DECRYPT);
  Block rndA;
  // A fixed seed gives the same rndA, and so the same frames, on every run.
  std::mt19937 random(7);
  for (uint8_t& b : rndA) b = static_cast<uint8_t>(random());
  // The host's "send mode": deciphering, chained.
  const Block d1 = cipher.Run(rndA, DES_DECRYPT);
  Block mixed = RotateLeft(rndB);
  // Chaining: the first deciphered block is mixed into the second before that is deciphered too.
  // The first block is chained to nothing.
  for (size_t i = 0; i < 8; ++i) mixed[i] ^= d1[i];
  const Block d2 = cipher.Run(mixed, DES_DECRYPT);
  Bytes second = {0x90, 0xAF, 0x00, 0x00, 0x10};
  second.insert(second.end(), d1.begin(), d1.end());
  second.insert(second.end(), d2.begin(), d2.end());
  second.push_back(0x00);
  const Bytes proof = test.Transmit(lun, second);
  if (proof.size() != 10 || proof[8] != 0x91 || proof[9] != 0x00) return false;
  Block answer;
  std::copy_n(proof.begin(), 8, answer.begin());
  // The card returns rndA rotated left by one byte, so a plain echo would not match.
  return cipher.Run(answer, DES_DECRYPT) == RotateLeft(rndA);
}

}  // namespace pcsctest
