// Model selection from the version answer, the version number, and which keywords each
// model has a command for.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "reader/keywords.h"
#include "reader/open_reader.h"

namespace rdr {
namespace {

// The rows show two ways to match. The text before the first dot may be a mere beginning of the
// model's name: Brio.5 has the head Brio, which begins Brio 2, while the head Brio 20 runs past
// it. For Cobalt the answer need only begin with the model's text, so Cobalt 10 passes. An empty
// head, as in .Polyband 1.07, selects nothing, and letter case counts.
TEST(SelectModel, FromTheVersionAnswer) {
  struct Case {
    const char* answer;
    ReaderModel model;
  } cases[] = {
      {"Polyband 1.07", ReaderModel::kPolyband10},
      {"Polyband 1", ReaderModel::kPolyband10},
      {"Polyband 2.0", ReaderModel::kUnknown},
      {"Bootloader 1.00", ReaderModel::kBootloader01},
      {"Bootloader 0.9", ReaderModel::kBootloader01},
      {"Bootloader", ReaderModel::kBootloader01},  // a head that is a prefix
      {"Bootloader 2.00", ReaderModel::kUnknown},
      {"Brio 2.03 X5", ReaderModel::kBrio20},
      {"Brio.5", ReaderModel::kBrio20},
      {"Brio 20.1", ReaderModel::kUnknown},  // the head Brio 20 is longer than Brio 2
      {"Tav 1.5b 02", ReaderModel::kTav10},
      {"Tav 2.0", ReaderModel::kUnknown},
      {"Cobalt 1.2", ReaderModel::kCobalt10},
      {"Cobalt 10", ReaderModel::kCobalt10},  // a beginning, not a head
      {"Cobalt 2.0", ReaderModel::kUnknown},
      {".Polyband 1.07", ReaderModel::kUnknown},
      {"", ReaderModel::kUnknown},
      {"polyband 1.07", ReaderModel::kUnknown},
  };
  for (const Case& c : cases) EXPECT_EQ(SelectModel(c.answer), c.model) << c.answer;
}

// Digits are joined and other characters dropped, up to the first space after a digit: Tav 1.5b 02
// gives 1, then 15, skips the b and stops before 02. The space ahead of the 4 in v 4 5 ends
// nothing. Text without digits gives 0, and a number too large for int32 is held at 0x7FFFFFFF.
TEST(ParseVersionNumber, DigitsUpToTheFirstSpaceAfterThem) {
  struct Case {
    const char* text;
    int32_t number;
  } cases[] = {
      {"Polyband 1.07", 107},
      {"Bootloader 1.00", 100},
      {"Brio 2.03 X5", 203},
      {"Tav 1.5b 02", 15},
      {"Cobalt 1.2", 12},
      {"Unknown", 0},
      {"", 0},
      {"v 4 5", 4},
      {"12345678901234567890", 0x7FFFFFFF},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseVersionNumber(c.text), c.number) << c.text;
}

TEST(DefaultVersionText, ByTypeArgument) {
  EXPECT_STREQ(DefaultVersionText(0), "");
  EXPECT_STREQ(DefaultVersionText(1), "Polyband 1.x");
  EXPECT_STREQ(DefaultVersionText(20), "Polyband 1.x");
  EXPECT_STREQ(DefaultVersionText(15), "Bootloader 0.x/1.x");
  EXPECT_STREQ(DefaultVersionText(16), "Brio 2.x");
  EXPECT_STREQ(DefaultVersionText(19), "Tav 1.x");
  EXPECT_STREQ(DefaultVersionText(7), "Cobalt 1.0");
  // Each default text must itself select a model. Type 0 is absent, as its empty text selects
  // kUnknown; type 20 has the same text as 1.
  for (int32_t type : {1, 15, 16, 19, 7}) {
    EXPECT_NE(SelectModel(DefaultVersionText(type)), ReaderModel::kUnknown) << type;
  }
}

// Which keywords (codes 1 to 50, one character each) every model has a command for.
struct Availability {
  const char* name;
  CReaderClass* (*make)();
  // Indexed by code - 1: the first '.' in Polyband's string is at index 8, so that model lacks
  // code 9.
  const char* codes;  // 'x' available, '.' lacking
};

// Gives the table entries one function pointer type, since a constructor's address cannot be
// taken. The caller owns the object.
template <class T>
CReaderClass* Make() {
  return new T();
}

//                 1   5    10   15   20   25   30   35   40   45   50
//                 |   |    |    |    |    |    |    |    |    |    |
const Availability kAvailability[] = {
    {"Polyband", Make<CReaderPolyband10>, "xxxxxxxx.xxxxxxxxx.xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx"},
    {"Brio", Make<CReaderBrio20>, "xxxxxxxx....xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx."},
    {"Cobalt", Make<CReaderCobalt10>, "xxxxx.........xxxxxxxxxxxxxxxxx....x.x.x.x.x.xxx.."},
    {"Tav", Make<CReaderTav10>, "xxxxx.........xxxx...x.xxx.....xxx................"},
    {"Bootloader", Make<CReaderBootloader01>, "x.x..............................................."},
    {"Unknown", Make<CReaderUnknown>, ".................................................."},
};

TEST(Availability, EveryKeywordOnEveryModelInBothProtocols) {
  for (const Availability& a : kAvailability) {
    ASSERT_EQ(std::strlen(a.codes), 50u) << a.name;
    for (uint8_t protocol : {RDR_PROTOCOL_ASCII, RDR_PROTOCOL_BINARY}) {
      CCommSerial comm;
      comm.commProtocol = protocol;
      CReaderClass* reader = a.make();
      reader->comm = &comm;
      for (int32_t code = 1; code <= kKeywordCount; ++code) {
        // TranslateCommand writes its result over the keyword, so each code needs fresh buffers. A
        // blank command afterwards means that the model lacks the keyword.
        char command[kCommandBufferSize] = {};
        uint8_t data[kCommandBufferSize] = {};
        std::strcpy(command, KeywordText(code));
        int32_t length = 0;
        reader->TranslateCommand(command, data, &length);
        EXPECT_EQ(command[0] != 0, a.codes[code - 1] == 'x')
            << a.name << " " << KeywordText(code) << " protocol " << int(protocol);
      }
      // The reader holds the address of comm, so it goes before comm leaves scope.
      delete reader;
    }
  }
}

}  // namespace
}  // namespace rdr
