#include <gtest/gtest.h>

#include <cstdint>
#include <random>

#include "crypto/crc_a.h"
#include "crypto_test_util.h"

namespace rdr {
namespace {

using test::Bytes;
using test::HexBytes;

struct CrcCase {
  const char* data;
  uint16_t crc;
};

class CrcA : public testing::TestWithParam<CrcCase> {};

TEST_P(CrcA, KnownValue) {
  const Bytes data = HexBytes(GetParam().data);
  EXPECT_EQ(ComputeCrcA(data.data(), data.size()), GetParam().crc);
}

INSTANTIATE_TEST_SUITE_P(Iso14443, CrcA,
                         testing::Values(CrcCase{"0000", 0x1EA0},    // sent as A0 1E
                                         CrcCase{"616263", 0xFDFD},  // "abc"
                                         CrcCase{"5000", 0xCD57},  // HLTA, on the wire 50 00 57 CD
                                         CrcCase{"E050",
                                                 0xA5BC}));  // RATS, on the wire E0 50 BC A5

// A frame with its CRC appended low byte first checks to zero; over random frames this
// exercises every table entry.
TEST(CrcAResidue, FrameWithItsCrcChecksToZero) {
  std::mt19937 generator(14443);
  for (size_t length = 1; length <= 64; ++length) {
    Bytes frame = test::RandomBytesForTest(generator, length);
    const uint16_t crc = ComputeCrcA(frame.data(), frame.size());
    frame.push_back(static_cast<uint8_t>(crc));
    frame.push_back(static_cast<uint8_t>(crc >> 8));
    EXPECT_EQ(ComputeCrcA(frame.data(), frame.size()), 0) << length;
  }
}

TEST(CrcAEmpty, ReadsNothing) {
  EXPECT_EQ(ComputeCrcA(nullptr, 0), 0x6363);
}

}  // namespace
}  // namespace rdr
