// Published DES answers, and two-key Triple DES answers, through the CBC entry points.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>

#include "crypto/des.h"
#include "crypto_test_util.h"

namespace rdr {
namespace {

using test::Bytes;
using test::HexBytes;

struct KnownAnswer {
  const char* key;  // 8 bytes: DES, 16 bytes: two-key Triple DES
  const char* plain;
  const char* cipher;
};

class DesKnownAnswer : public testing::TestWithParam<KnownAnswer> {};

TEST_P(DesKnownAnswer, OneBlockBothWays) {
  const Bytes key = HexBytes(GetParam().key);
  const Bytes plain = HexBytes(GetParam().plain);
  const Bytes cipher = HexBytes(GetParam().cipher);
  const uint8_t flags = key.size() == 16 ? RDR_DES_TRIPLE : 0;

  Bytes out(8);
  DesCbcEncrypt(flags, key.data(), plain.data(), 8, out.data());
  EXPECT_EQ(out, cipher);
  DesCbcDecrypt(flags, key.data(), cipher.data(), 8, out.data());
  EXPECT_EQ(out, plain);
}

INSTANTIATE_TEST_SUITE_P(
    Des, DesKnownAnswer,
    testing::Values(
        // The classic "Now is t" and the worked example of the standard's key schedule.
        KnownAnswer{"0123456789ABCDEF", "4E6F772069732074", "3FA40E8A984D4815"},
        KnownAnswer{"133457799BBCDFF1", "0123456789ABCDEF", "85E813540F0AB405"},
        // NIST SP 800-17: first and last variable plaintext, first and last variable key.
        KnownAnswer{"0101010101010101", "8000000000000000", "95F8A5E5DD31D900"},
        KnownAnswer{"0101010101010101", "0000000000000001", "166B40B44ABA4BD6"},
        KnownAnswer{"8001010101010101", "0000000000000000", "95A8D72813DAA94D"},
        KnownAnswer{"0101010101010102", "0000000000000000", "869EFD7F9F265A09"},
        // Parity bits do not matter.
        KnownAnswer{"0000000000000000", "8000000000000000", "95F8A5E5DD31D900"}));

INSTANTIATE_TEST_SUITE_P(
    TwoKeyTripleDes, DesKnownAnswer,
    testing::Values(
        // Keying option 3 of the NIST Triple DES tests (K1 = K2 = K3) in two-key form.
        KnownAnswer{"01010101010101010101010101010101", "8000000000000000", "95F8A5E5DD31D900"},
        KnownAnswer{"80010101010101018001010101010101", "0000000000000000", "95A8D72813DAA94D"},
        // Distinct halves, answers of an independent implementation.
        KnownAnswer{"0123456789ABCDEF23456789ABCDEF01", "4E6F772069732074", "B7835779EE26ACB7"},
        KnownAnswer{"0123456789ABCDEFFEDCBA9876543210", "0123456789ABCDEF", "1A4D672DCA6CB335"}));

// FIPS 81 CBC example; its initial value arrives in the output buffer.
TEST(DesKnownAnswerCbc, InitialValueFromOutputBuffer) {
  const Bytes key = HexBytes("0123456789ABCDEF");
  const Bytes plain = HexBytes("4E6F772069732074 68652074696D6520 666F7220616C6C20");
  const Bytes cipher = HexBytes("E5C7CDDE872BF27C 43E934008C389C0F 683788499A7C05F6");
  const Bytes iv = HexBytes("1234567890ABCDEF");

  Bytes out(24);
  std::copy(iv.begin(), iv.end(), out.begin());
  DesCbcEncrypt(RDR_DES_IV, key.data(), plain.data(), 24, out.data());
  EXPECT_EQ(out, cipher);

  std::copy(iv.begin(), iv.end(), out.begin());
  DesCbcDecrypt(RDR_DES_IV, key.data(), cipher.data(), 24, out.data());
  EXPECT_EQ(out, plain);
}

}  // namespace
}  // namespace rdr
