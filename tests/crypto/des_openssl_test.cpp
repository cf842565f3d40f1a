// Every flag combination against OpenSSL's DES in the standard mode the flags stand for.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/des.h>

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>

#include "crypto/des.h"
#include "crypto_test_util.h"

namespace rdr {
namespace {

using test::Bytes;

struct OpenSslKey {
  DES_key_schedule k1;
  DES_key_schedule k2;
  bool triple;
};

// Reads 16 key bytes when `triple`, otherwise only the first 8.
OpenSslKey MakeOpenSslKey(const Bytes& key, bool triple) {
  OpenSslKey k{};
  DES_cblock block;
  std::memcpy(block, key.data(), 8);
  // The unchecked call takes the key as it is. Random keys seldom have the odd parity that the
  // checked call insists on.
  DES_set_key_unchecked(&block, &k.k1);
  // For single DES the offset is 0, so k2 becomes a second schedule of the same key half.
  std::memcpy(block, key.data() + (triple ? 8 : 0), 8);
  DES_set_key_unchecked(&block, &k.k2);
  k.triple = triple;
  return k;
}

// One block through OpenSSL (E or E3 when `encrypt`, otherwise D or D3).
void OpenSslBlock(OpenSslKey& k, const uint8_t* in, uint8_t* out, bool encrypt) {
  // The block goes through local copies, so `in` and `out` may be the same memory. The MAC test
  // relies on that.
  DES_cblock input;
  DES_cblock output;
  std::memcpy(input, in, 8);
  const int direction = encrypt ? DES_ENCRYPT : DES_DECRYPT;
  if (k.triple) {
    // K1 is passed again as the third key, which makes this two-key EDE.
    DES_ecb3_encrypt(&input, &output, &k.k1, &k.k2, &k.k1, direction);
  } else {
    DES_ecb_encrypt(&input, &output, &k.k1, direction);
  }
  std::memcpy(out, output, 8);
}

// ECB, or CBC with the initial value that the flags select, in the given direction; `out`
// holds the candidate initial value on entry.
void OpenSslMode(uint8_t flags, bool encrypt, const Bytes& key, const Bytes& in, Bytes& out) {
  OpenSslKey k = MakeOpenSslKey(key, (flags & RDR_DES_TRIPLE) != 0);
  const long length = static_cast<long>(in.size());
  if ((flags & RDR_DES_ECB) != 0) {
    // Steps by whole blocks, so the input size has to be a multiple of 8.
    for (size_t o = 0; o < in.size(); o += 8) OpenSslBlock(k, &in[o], &out[o], encrypt);
    return;
  }
  DES_cblock iv = {};
  // The initial value must be copied before the cipher runs, because the first output block
  // overwrites it. Without the flag it stays zero. OpenSSL also updates `iv` during the call, and
  // here that touches only the local copy.
  if ((flags & RDR_DES_IV) != 0) std::memcpy(iv, out.data(), 8);
  const int direction = encrypt ? DES_ENCRYPT : DES_DECRYPT;
  if (k.triple) {
    DES_ede2_cbc_encrypt(in.data(), out.data(), length, &k.k1, &k.k2, &iv, direction);
  } else {
    DES_ncbc_encrypt(in.data(), out.data(), length, &k.k1, &iv, direction);
  }
}

// Every length is a multiple of 8, as OpenSslMode and the MAC loop need. They run from one block
// (8) to 512 blocks (4096).
constexpr size_t kLengths[] = {8, 16, 24, 64, 136, 1000, 4096};
constexpr int kKeysPerLength = 3;

class DesAgainstOpenSsl : public testing::TestWithParam<int> {
 protected:
  uint8_t Flags() const { return static_cast<uint8_t>(GetParam()); }
  // Each flag value has its own repeatable sequence: flags 0 seeds with 1, flags 1 with 7920.
  std::mt19937 generator_{static_cast<unsigned>(GetParam()) * 7919u + 1u};
};

TEST_P(DesAgainstOpenSsl, Encrypt) {
  const uint8_t flags = Flags();
  for (size_t length : kLengths) {
    for (int i = 0; i < kKeysPerLength; ++i) {
      const Bytes key = test::RandomBytesForTest(generator_, 16);
      const Bytes in = test::RandomBytesForTest(generator_, length);
      const Bytes initial = test::RandomBytesForTest(generator_, length);
      Bytes expected = initial;
      // RDR_DES_REVERSE makes DesCbcEncrypt match the full CBC decryption, chaining included, and
      // not just D in place of E.
      OpenSslMode(flags, (flags & RDR_DES_REVERSE) == 0, key, in, expected);
      Bytes out = initial;
      DesCbcEncrypt(flags, key.data(), in.data(), length, out.data());
      ASSERT_EQ(out, expected) << "length " << length;
      out = initial;
      // Sets the four upper bits, so flags 5 becomes 0xF5. The result must not change, as only the
      // low four bits may count.
      DesCbcEncrypt(static_cast<uint8_t>(flags | 0xF0), key.data(), in.data(), length, out.data());
      ASSERT_EQ(out, expected) << "high flag bits, length " << length;
    }
  }
}

TEST_P(DesAgainstOpenSsl, Decrypt) {
  const uint8_t flags = Flags();
  for (size_t length : kLengths) {
    for (int i = 0; i < kKeysPerLength; ++i) {
      const Bytes key = test::RandomBytesForTest(generator_, 16);
      const Bytes in = test::RandomBytesForTest(generator_, length);
      const Bytes initial = test::RandomBytesForTest(generator_, length);
      Bytes expected = initial;
      // The direction is fixed to decryption for all 16 values, so this also checks that
      // RDR_DES_REVERSE has no effect here.
      OpenSslMode(flags, false, key, in, expected);
      Bytes out = initial;
      DesCbcDecrypt(flags, key.data(), in.data(), length, out.data());
      ASSERT_EQ(out, expected) << "length " << length;
    }
  }
}

// The MAC chains through E (or D with RDR_DES_REVERSE) from the initial value; RDR_DES_ECB only
// drops the initial value.
TEST_P(DesAgainstOpenSsl, Mac) {
  const uint8_t flags = Flags();
  for (size_t length : kLengths) {
    const Bytes key = test::RandomBytesForTest(generator_, 16);
    const Bytes data = test::RandomBytesForTest(generator_, length);
    const Bytes initial = test::RandomBytesForTest(generator_, 8);
    OpenSslKey k = MakeOpenSslKey(key, (flags & RDR_DES_TRIPLE) != 0);
    Bytes expected(8, 0);
    // The initial value counts only with RDR_DES_IV set and RDR_DES_ECB clear; in the other cases
    // the chain starts from zero.
    if ((flags & RDR_DES_IV) != 0 && (flags & RDR_DES_ECB) == 0) expected = initial;
    for (size_t o = 0; o < length; o += 8) {
      for (size_t j = 0; j < 8; ++j) expected[j] ^= data[o + j];
      // `expected` is both the chain and the result: each round XORs in one data block and
      // enciphers in place, so after the last round it holds the final block.
      OpenSslBlock(k, expected.data(), expected.data(), (flags & RDR_DES_REVERSE) == 0);
    }
    Bytes mac = initial;
    DesCbcMac(flags, key.data(), data.data(), length, mac.data());
    ASSERT_EQ(mac, expected) << "length " << length;
  }
}

// Range excludes its upper end, so this runs flags 0 to 15. The name generator has to give unique
// names of letters, digits and underscores, such as flags13.
INSTANTIATE_TEST_SUITE_P(AllFlags, DesAgainstOpenSsl, testing::Range(0, 16),
                         [](const testing::TestParamInfo<int>& info) {
                           return "flags" + std::to_string(info.param);
                         });

}  // namespace
}  // namespace rdr
