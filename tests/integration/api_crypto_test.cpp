// RDR_DESEncrypt and RDR_DESDecrypt as a host calls them: nothing but the public header.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>

#include "rdr/rdr.h"

namespace {

using Export = uint8_t* (*)(int32_t, const uint8_t*, const uint8_t*, int32_t, uint8_t*);
using Block3 = std::array<uint8_t, 24>;

// Calls the two DES exports through the public header and compares whole 24-byte buffers. One test
// checks a known CBC answer in both directions; the parameterised ones take an export as a
// function pointer, so the same checks of arguments and flags run on encryption and decryption.
// The output buffer matters before a call too, since in CBC it brings in the initial value.
constexpr std::array<uint8_t, 16> kKey = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF,
                                          0xFE, 0xDC, 0xBA, 0x98, 0x76, 0x54, 0x32, 0x10};
// "Now is the time for all "
constexpr Block3 kPlain = {0x4E, 0x6F, 0x77, 0x20, 0x69, 0x73, 0x20, 0x74, 0x68, 0x65, 0x20, 0x74,
                           0x69, 0x6D, 0x65, 0x20, 0x66, 0x6F, 0x72, 0x20, 0x61, 0x6C, 0x6C, 0x20};

// FIPS 81 CBC example: key 0123456789ABCDEF, initial value 1234567890ABCDEF in the output.
TEST(CryptoExport, PublishedCbcAnswer) {
  // This answer belongs to the 8-byte key alone, so a match also shows that the second half of
  // kKey, from 0xFE on, plays no part under this flag.
  constexpr Block3 kCipher = {0xE5, 0xC7, 0xCD, 0xDE, 0x87, 0x2B, 0xF2, 0x7C,
                              0x43, 0xE9, 0x34, 0x00, 0x8C, 0x38, 0x9C, 0x0F,
                              0x68, 0x37, 0x88, 0x49, 0x9A, 0x7C, 0x05, 0xF6};
  constexpr std::array<uint8_t, 8> kIv = {0x12, 0x34, 0x56, 0x78, 0x90, 0xAB, 0xCD, 0xEF};
  Block3 out{};
  std::copy(kIv.begin(), kIv.end(), out.begin());
  EXPECT_EQ(RDR_DESEncrypt(RDR_DES_IV, kKey.data(), kPlain.data(), 24, out.data()), out.data());
  EXPECT_EQ(out, kCipher);

  // Encryption has overwritten the initial value in out with cipher text. Without this reload the
  // first 8 bytes would decrypt wrongly.
  std::copy(kIv.begin(), kIv.end(), out.begin());
  EXPECT_EQ(RDR_DESDecrypt(RDR_DES_IV, kKey.data(), kCipher.data(), 24, out.data()), out.data());
  EXPECT_EQ(out, kPlain);
}

class CryptoExportArguments : public testing::TestWithParam<Export> {};

TEST_P(CryptoExportArguments, NullOrShortArgumentsTouchNothing) {
  struct Case {
    const uint8_t* key;
    const uint8_t* in;
    int32_t length;
  };
  // Eight bytes of 0x11, then sixteen zeros; comparing all 24 reveals a write to either part.
  const Block3 initial = {0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11};
  for (const Case& c : {Case{nullptr, kPlain.data(), 16}, Case{kKey.data(), nullptr, 16},
                        Case{kKey.data(), kPlain.data(), 7}, Case{kKey.data(), kPlain.data(), 0},
                        Case{kKey.data(), kPlain.data(), -16}}) {
    for (int32_t flags : {0, 4, 8, 15}) {
      Block3 out = initial;
      EXPECT_EQ(GetParam()(flags, c.key, c.in, c.length, out.data()), out.data());
      EXPECT_EQ(out, initial);
    }
  }
  EXPECT_EQ(GetParam()(0, kKey.data(), kPlain.data(), 16, nullptr), nullptr);
}

// The int argument counts only through its bits 0 to 3.
TEST_P(CryptoExportArguments, HigherFlagBitsAreIgnored) {
  for (int32_t flags = 0; flags < 16; ++flags) {
    // Both buffers start as 0x5A because out can serve as the initial value; different contents
    // could change the result whatever the flags.
    Block3 expected;
    expected.fill(0x5A);
    GetParam()(flags, kKey.data(), kPlain.data(), 24, expected.data());
    // These values have bits 0 to 3 clear, so the OR keeps the low flags: 5 with 0xF0 gives 0xF5.
    // -256 sets the sign bit as well.
    for (int32_t high : {0x10, 0xF0, 0x7FFFFF00, -256}) {
      Block3 out;
      out.fill(0x5A);
      GetParam()(flags | high, kKey.data(), kPlain.data(), 24, out.data());
      EXPECT_EQ(out, expected) << flags << " " << high;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Both, CryptoExportArguments,
                         testing::Values(&RDR_DESEncrypt, &RDR_DESDecrypt));

}  // namespace
