/*
 * Checks both directions of the keyword table: LookupKeyword from text to code, and KeywordText
 * from code to text. Literal rows pin exact matches and near misses, a loop over the codes 1 to
 * kKeywordCount takes each text back to its code, and a short list ties named constants to their
 * texts. Code 0 means that the text is no keyword.
 */
#include "reader/keywords.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>

namespace rdr {
namespace {

// Spaces are neither trimmed nor merged, and a beginning counts only if it is a keyword itself:
// use icode gives 12, use icode ep gives 0. In the row with \021 the byte 0x11 is '1' (0x31) less
// 0x20, so folding by that one bit would wrongly match it.
TEST(LookupKeyword, RecognisesOnlyWholeKeywordsInAnyLetterCase) {
  struct Case {
    const char* text;
    int32_t code;
  };
  const Case cases[] = {
      {"antenna on", 4},
      {"ANTENNA ON", 4},
      {"Antenna On", 4},
      {"aNtEnNa oN", 4},
      {"antenna  on", 0},
      {" reset", 0},
      {"reset ", 0},
      {"reset\r", 0},
      {"iso", 0},
      {"use", 0},
      {"led", 0},
      {"is", 0},
      {"i", 0},
      {"use icode", 12},
      {"use icode epc", 11},
      {"use icode uid", 50},
      {"use icode ep", 0},
      {"use icodeepc", 0},
      {"rb05", 0},
      {"x", 0},
      {"t", 0},
      {"", 0},
      {"1reset", 0},
      {"bogus", 0},
      {"iso reqa", 36},
      {"ISO SLOTMARKER", 49},
      {"inc vblock", 29},
      {"Highspeed Select", 35},
      {"multiselect", 20},
      {"multilist", 21},
      {"resets", 0},
      {"rese", 0},
      // Only ASCII letters fold: a byte 0x20 away from a digit or space is no match.
      {"use iso\0214443a", 0},
      {"antenna\0on", 0},
      {"\322eset", 0},
      {"r\xC5set", 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(LookupKeyword(c.text), c.code) << '"' << c.text << '"';
  }
}

TEST(LookupKeyword, NullTextIsNoKeyword) {
  EXPECT_EQ(LookupKeyword(nullptr), kKeywordNone);
}

TEST(LookupKeyword, EveryKeywordRoundTripsInEitherCase) {
  for (int32_t code = 1; code <= kKeywordCount; ++code) {
    // Building a std::string from null is undefined, so the test stops here first.
    ASSERT_NE(KeywordText(code), nullptr) << code;
    const std::string lower = KeywordText(code);
    std::string upper = lower;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_EQ(LookupKeyword(lower.c_str()), code) << lower;
    EXPECT_EQ(LookupKeyword(upper.c_str()), code) << upper;
    const std::string shorter = lower.substr(0, lower.size() - 1);
    // Demands only another code, not 0, so a keyword one character longer than another would still
    // pass.
    EXPECT_NE(LookupKeyword(shorter.c_str()), code) << shorter;
    EXPECT_EQ(LookupKeyword((lower + "x").c_str()), 0) << lower;
  }
}

TEST(LookupKeyword, CodesStandForTheirKeywords) {
  struct Case {
    int32_t code;
    const char* text;
  };
  const Case cases[] = {
      {kKeywordReset, "reset"},
      {kKeywordMultiselect, "multiselect"},
      {kKeywordReadRegister, "read register"},
      {kKeywordWriteRegister, "write register"},
      {kKeywordIsoReqa, "iso reqa"},
      {kKeywordIsoSlotmarker, "iso slotmarker"},
      {kKeywordUseIcodeUid, "use icode uid"},
      {kKeywordHighspeedSelect, "highspeed select"},
  };
  for (const Case& c : cases) EXPECT_STREQ(KeywordText(c.code), c.text);
  // Codes run from 1 to kKeywordCount; one step past either end, or a negative code, gives null.
  EXPECT_EQ(KeywordText(0), nullptr);
  EXPECT_EQ(KeywordText(kKeywordCount + 1), nullptr);
  EXPECT_EQ(KeywordText(-1), nullptr);
}

}  // namespace
}  // namespace rdr
