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
    char out[3] = {'#', '#', '#'};
    ByteToHex(static_cast<uint8_t>(value), out);
    EXPECT_EQ(out[2], '#');
    const std::string text(out, 2);
    EXPECT_EQ(text.find_first_not_of("0123456789ABCDEF"), std::string::npos) << text;
    EXPECT_EQ(HexPairToByte(out), value) << text;
  }
}

}  // namespace
}  // namespace rdr
