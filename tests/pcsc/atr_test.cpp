// The ATRs the driver reports, checked against ATRs that PC/SC readers report for the same
// cards, and the historical bytes taken out of an ATS.
#include <gtest/gtest.h>

#include <vector>

#include "atr.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Of(const rdrpcsc::Atr& atr) {
  return Bytes(atr.bytes, atr.bytes + atr.size);
}

uint8_t XorAfterTs(const Bytes& atr) {
  uint8_t x = 0;
  for (size_t i = 1; i < atr.size(); ++i) x ^= atr[i];
  return x;
}

TEST(Atr, ContactlessFormCarriesTheHistoricalBytesAndTck) {
  const uint8_t desfire[] = {0x80};
  EXPECT_EQ(Of(rdrpcsc::ContactlessAtr(desfire, 1)), (Bytes{0x3B, 0x81, 0x80, 0x01, 0x80, 0x80}));
  const uint8_t jcop[] = {0x4A, 0x43, 0x4F, 0x50, 0x33,
                          0x31, 0x56, 0x32, 0x33, 0x32};  // "JCOP31V232"
  const Bytes atr = Of(rdrpcsc::ContactlessAtr(jcop, sizeof jcop));
  EXPECT_EQ(atr, (Bytes{0x3B, 0x8A, 0x80, 0x01, 0x4A, 0x43, 0x4F, 0x50, 0x33, 0x31, 0x56, 0x32,
                        0x33, 0x32, 0x7A}));
  EXPECT_EQ(Of(rdrpcsc::ContactlessAtr(nullptr, 0)), (Bytes{0x3B, 0x80, 0x80, 0x01, 0x01}));
}

TEST(Atr, AtMostFifteenHistoricalBytes) {
  uint8_t many[20];
  for (uint8_t i = 0; i < 20; ++i) many[i] = i;
  const Bytes atr = Of(rdrpcsc::ContactlessAtr(many, sizeof many));
  EXPECT_EQ(atr.size(), 4u + 15u + 1u);
  EXPECT_EQ(atr[1], 0x8F);
  EXPECT_EQ(XorAfterTs(atr), 0) << "TCK makes T0 to TCK XOR to zero";
}

TEST(Atr, StorageCardsByTheirSak) {
  // Mifare Classic 1K, as every PC/SC contactless reader shows it.
  EXPECT_EQ(Of(rdrpcsc::StorageCardAtr(0x08)),
            (Bytes{0x3B, 0x8F, 0x80, 0x01, 0x80, 0x4F, 0x0C, 0xA0, 0x00, 0x00,
                   0x03, 0x06, 0x03, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x6A}));
  struct Case {
    uint8_t sak;
    uint8_t name;
  } cases[] = {{0x18, 0x02}, {0x00, 0x03}, {0x09, 0x26}};
  for (const Case& c : cases) {
    const Bytes atr = Of(rdrpcsc::StorageCardAtr(c.sak));
    ASSERT_EQ(atr.size(), 20u);
    EXPECT_EQ(atr[14], c.name) << int{c.sak};
    EXPECT_EQ(XorAfterTs(atr), 0);
  }
  EXPECT_EQ(Of(rdrpcsc::StorageCardAtr(0x88)), (Bytes{0x3B, 0x80, 0x80, 0x01, 0x01}))
      << "no name known: the plain contactless form";
}

TEST(Atr, HistoricalBytesOfAnAts) {
  struct Case {
    Bytes ats;
    size_t offset;
    size_t count;
  } cases[] = {
      {{0x06, 0x75, 0x77, 0x81, 0x02, 0x80}, 5, 1},  // TA TB TC, then one byte
      {{0x05, 0x48, 0x02, 0x80, 0x81}, 3, 2},        // TC alone
      {{0x02, 0x05}, 2, 0},                          // T0 alone
      {{0x01}, 0, 0},                                // TL alone
      {{0x04, 0x75, 0x77, 0x81}, 0, 0},              // TL shorter than T0 says
      {{0x09, 0x75, 0x77}, 0, 0},                    // TL longer than what came
  };
  for (const Case& c : cases) {
    size_t offset = 99;
    EXPECT_EQ(rdrpcsc::HistoricalBytes(c.ats.data(), c.ats.size(), offset), c.count);
    EXPECT_EQ(offset, c.offset);
  }
}

}  // namespace
