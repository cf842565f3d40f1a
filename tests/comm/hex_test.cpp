/*
 * Tests the hexadecimal helpers in both directions, with most weight on characters just outside
 * the digit ranges and on writes staying within their counts.
 */
#include "comm/hex.h"

#include <gtest/gtest.h>

#include <string>

namespace rdr {
namespace {

TEST(HexPairToByte, ReadsBothCasesAndCountsOtherCharactersAsZero) {
  struct Case {
    const char* text;
    uint8_t expected;
  };
  // '/', ':', '@', '`' and 'G' are direct neighbours of valid digits. In "5" the terminator counts
  // as a zero digit, giving 0x50. "\301" is 0xC1, which would pass for 'A' if its top bit were
  // dropped.
  const Case cases[] = {
      {"3f", 0x3F}, {"3F", 0x3F}, {"3g", 0x30}, {"00", 0x00}, {"ff", 0xFF},    {"aB", 0xAB},
      {"90", 0x90}, {"G1", 0x01}, {"  ", 0x00}, {"5", 0x50},  {"", 0x00},      {"1234", 0x12},
      {"@`", 0x00}, {"/:", 0x00}, {"Ff", 0xFF}, {"9a", 0x9A}, {"\301A", 0x0A},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(HexPairToByte(c.text), c.expected) << '"' << c.text << '"';
  }
}

TEST(HexPairToByte, NullGivesZero) {
  EXPECT_EQ(HexPairToByte(nullptr), 0);
}

TEST(ByteToHex, WritesTwoUpperCaseDigitsAndNothingElse) {
  for (int value = 0; value < 256; ++value) {
    // The third '#' shows that no terminator is written.
    char out[3] = {'#', '#', '#'};
    ByteToHex(static_cast<uint8_t>(value), out);
    EXPECT_EQ(out[2], '#');
    const std::string text(out, 2);
    EXPECT_EQ(text.find_first_not_of("0123456789ABCDEF"), std::string::npos) << text;
    EXPECT_EQ(HexPairToByte(out), value) << text;
  }
}

TEST(HexPairs, WholePairsOfEitherCaseOnly) {
  struct Case {
    const char* text;
    bool pairs;
  };
  // An octal escape takes at most three digits, so "\3010" is the byte 0xC1 followed by '0'.
  const Case cases[] = {{"", true},       {"0a", true},   {"A0fF", true}, {"0", false},
                        {"0g", false},    {"0a1", false}, {"0 ", false},  {"0x", false},
                        {"\3010", false}, {"9F:0", false}};
  for (const Case& c : cases) {
    EXPECT_EQ(IsHexPairs(c.text, std::char_traits<char>::length(c.text)), c.pairs)
        << '"' << c.text << '"';
  }
}

TEST(HexPairs, BytesAndTextRoundTripWithinTheirCounts) {
  const uint8_t bytes[] = {0x00, 0x9A, 0xFF, 0x10};
  char text[9] = "########";
  // Three bytes fill six characters; the last two '#' and the array's own terminator must survive.
  BytesToHex(bytes, 3, text);
  EXPECT_STREQ(text, "009AFF##");
  uint8_t back[4] = {0xEE, 0xEE, 0xEE, 0xEE};
  // The text holds four pairs but the count is 3, so back[3] keeps 0xEE.
  HexPairsToBytes("009aff10", 3, back);
  EXPECT_EQ(back[0], 0x00);
  EXPECT_EQ(back[1], 0x9A);
  EXPECT_EQ(back[2], 0xFF);
  EXPECT_EQ(back[3], 0xEE);
}

}  // namespace
}  // namespace rdr
