/*
 * Runs TranslateCommand for every reader model and checks what becomes of the command text, the
 * data and the length. Two tables hold the expected command for each keyword and model, and
 * ExpectCommands takes one row through all models in one protocol. Further tests separate the
 * outcomes: a keyword the model has is replaced, one it lacks blanks the command, and other text
 * passes as it is. These calls go through TranslateRequest, while the last two tests call the free
 * function directly, with a model or null pointers that the request helper cannot pass.
 */
#include "reader/translation.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "reader/keywords.h"
#include "translate_request.h"

namespace rdr {
namespace {

using testing::kAllModels;
using testing::kAscii;
using testing::kBinary;
using testing::ModelName;
using testing::TranslateRequest;

// What each model sends for a keyword; "" where the model lacks it.
struct ModelRow {
  // The tables fill these fields by position, so their order must stay that of the columns;
  // swapping two would compare models with each other's commands.
  const char* keyword;
  const char* polyband;
  const char* brio;
  const char* cobalt;
  const char* tav;
  const char* bootloader;
  const char* unknown;

  // The null after the switch is for values outside the enumeration. It must not reach
  // ExpectCommands, since comparing a std::string with a null pointer is undefined.
  const char* For(ReaderModel model) const {
    switch (model) {
      case ReaderModel::kPolyband10:
        return polyband;
      case ReaderModel::kBrio20:
        return brio;
      case ReaderModel::kCobalt10:
        return cobalt;
      case ReaderModel::kTav10:
        return tav;
      case ReaderModel::kBootloader01:
        return bootloader;
      case ReaderModel::kUnknown:
        return unknown;
    }
    return nullptr;
  }
};

// clang-format off
const ModelRow kPlainRows[] = {
    // keyword             Polyband Brio   Cobalt  Tav     Boot  Unknown
    {"reset",              "x",     "x",    "x",    "x",    "x",  ""},
    {"select",             "s",     "s",    "s",    "s",    "",   ""},
    {"version",            "v",     "v",    "v",    "v",    "v",  ""},
    {"antenna on",         "pon",   "pon",  "pon",  "pon",  "",   ""},
    {"antenna off",        "poff",  "poff", "poff", "poff", "",   ""},
    {"use iso14443a",      "oa",    "oa",   "",     "",     "",   ""},
    {"use iso14443b",      "ob",    "ob",   "",     "",     "",   ""},
    {"use all",            "ot",    "ot",   "",     "",     "",   ""},
    {"use tagit",          "",      "",     "",     "",     "",   ""},
    {"use iso15693",       "ov",    "",     "",     "",     "",   ""},
    {"use icode epc",      "oe",    "",     "",     "",     "",   ""},
    {"use icode",          "oi",    "",     "",     "",     "",   ""},
    {"use sr176",          "os",    "os",   "",     "",     "",   ""},
    {"lock block",         "k",     "k",    "",     "",     "",   ""},
    {"read userport",      "pr",    "pr",   "pr",   "pr",   "",   ""},
    {"write userport",     "pw",    "pw",   "pw",   "pw",   "",   ""},
    {"read register",      "rp",    "rp",   "re",   "rp",   "",   ""},
    {"write register",     "wp",    "wp",   "we",   "wp",   "",   ""},
    {"write masterkey",    "",      "wm",   "wm",   "",     "",   ""},
    {"multiselect",        "m",     "m",    "m",    "",     "",   ""},
    {"multilist",          "m\r",   "m\r",  "m\r",  "",     "",   ""},
    {"continuous read",    "c",     "c",    "c",    "c",    "",   ""},
    {"transfer data",      "t",     "t",    "t",    "",     "",   ""},
    {"login",              "l",     "l",    "l",    "l",    "",   ""},
    {"read block",         "rb",    "rb",   "rb",   "rb",   "",   ""},
    {"write block",        "wb",    "wb",   "wb",   "wb",   "",   ""},
    {"read vblock",        "rv",    "rv",   "rv",   "",     "",   ""},
    {"write vblock",       "wv",    "wv",   "wv",   "",     "",   ""},
    {"inc vblock",         "+",     "+",    "+",    "",     "",   ""},
    {"dec vblock",         "-",     "-",    "-",    "",     "",   ""},
    {"copy vblock",        "=",     "=",    "=",    "",     "",   ""},
    {"led green",          "dg",    "dg",   "",     "dg",   "",   ""},
    {"led red",            "dr",    "dr",   "",     "dr",   "",   ""},
    {"led off",            "dn",    "dn",   "",     "dn",   "",   ""},
    {"highspeed select",   "h",     "h",    "",     "",     "",   ""},
    {"use icode uid",      "od",    "",     "",     "",     "",   ""},
};

// The ISO keywords all become "t" where the model has them.
const ModelRow kIsoRows[] = {
    // keyword             Polyband Brio Cobalt Tav Boot Unknown
    {"iso reqa",           "t",     "t", "t",   "", "",  ""},
    {"iso reqb",           "t",     "t", "",    "", "",  ""},
    {"iso wupa",           "t",     "t", "t",   "", "",  ""},
    {"iso wupb",           "t",     "t", "",    "", "",  ""},
    {"iso apdu",           "t",     "t", "t",   "", "",  ""},
    {"iso attrib",         "t",     "t", "",    "", "",  ""},
    {"iso hlta",           "t",     "t", "t",   "", "",  ""},
    {"iso hltb",           "t",     "t", "",    "", "",  ""},
    {"iso rats",           "t",     "t", "t",   "", "",  ""},
    {"iso pps",            "t",     "t", "",    "", "",  ""},
    {"iso sel1",           "t",     "t", "t",   "", "",  ""},
    {"iso sel2",           "t",     "t", "t",   "", "",  ""},
    {"iso sel3",           "t",     "t", "t",   "", "",  ""},
    {"iso slotmarker",     "t",     "t", "",    "", "",  ""},
};
// clang-format on

void ExpectCommands(const ModelRow& row, uint8_t protocol) {
  for (ReaderModel model : kAllModels) {
    TranslateRequest request(row.keyword);
    // Puts a terminator at the start of the data and sets the length to 0; otherwise the data
    // would begin with guard bytes. ISO keywords still give "t" with this empty data.
    request.WithText("");
    request.Run(model, protocol);
    EXPECT_EQ(request.Command(), row.For(model))
        << '"' << row.keyword << "\" on " << ModelName(model) << ", protocol " << int{protocol};
    EXPECT_TRUE(request.GuardsIntact());
  }
}

// The result depends on the model as well as the keyword: for read register Cobalt sends "re",
// while Polyband, Brio and Tav send "rp". multilist differs from multiselect only by the carriage
// return in its result.
TEST(TranslateCommand, PlainKeywordsBecomeEachModelsCommandInBothProtocols) {
  for (const ModelRow& row : kPlainRows) {
    ExpectCommands(row, kAscii);
    ExpectCommands(row, kBinary);
  }
}

TEST(TranslateCommand, IsoKeywordsBecomeTheTransferCommandWhereTheModelHasThem) {
  for (const ModelRow& row : kIsoRows) {
    ExpectCommands(row, kAscii);
    ExpectCommands(row, kBinary);
  }
}

TEST(TranslateCommand, EveryKeywordIsCovered) {
  // Codes start at 1, so slot 0 stands for no code. A row with a misspelt keyword lands there, the
  // code it was meant to cover stays false, and the loop below reports it.
  std::vector<bool> seen(kKeywordCount + 1, false);
  for (const ModelRow& row : kPlainRows) seen[LookupKeyword(row.keyword)] = true;
  for (const ModelRow& row : kIsoRows) seen[LookupKeyword(row.keyword)] = true;
  for (int32_t code = 1; code <= kKeywordCount; ++code) EXPECT_TRUE(seen[code]) << code;
}

TEST(TranslateCommand, KeywordsAreMatchedWithoutRegardToCase) {
  // Cobalt is the one model with "re" instead of "rp" for this keyword, so the result also shows
  // that the command came from the right model.
  TranslateRequest request("Read Register");
  request.WithText("0A");
  request.Run(ReaderModel::kCobalt10, kAscii);
  EXPECT_EQ(request.Command(), "re");
}

// A plain keyword changes the command alone. In ascii the data stays the two characters "05" and
// is not turned into the byte 0x05; in binary the five bytes and their count stay as given.
TEST(TranslateCommand, PlainCommandLeavesDataAndLengthForTheWire) {
  TranslateRequest ascii("read block");
  ascii.WithText("05");
  ascii.Run(ReaderModel::kTav10, kAscii);
  EXPECT_EQ(ascii.Command(), "rb");
  EXPECT_EQ(ascii.Text(), "05");
  EXPECT_EQ(ascii.Length(), 2);

  TranslateRequest binary("write block");
  binary.WithBytes({0x05, 0x11, 0x22, 0x33, 0x44});
  binary.Run(ReaderModel::kPolyband10, kBinary);
  EXPECT_EQ(binary.Command(), "wb");
  EXPECT_EQ(binary.Bytes(), (std::vector<uint8_t>{0x05, 0x11, 0x22, 0x33, 0x44}));
  EXPECT_EQ(binary.Length(), 5);
}

TEST(TranslateCommand, LackingKeywordBlanksOnlyTheCommand) {
  struct Case {
    const char* keyword;
    ReaderModel model;
  };
  const Case cases[] = {
      {"iso reqb", ReaderModel::kCobalt10},
      {"iso apdu", ReaderModel::kTav10},
      {"write masterkey", ReaderModel::kPolyband10},
      {"version", ReaderModel::kUnknown},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.keyword) + " on " + ModelName(c.model));
    TranslateRequest ascii(c.keyword);
    // 77 does not fit the four characters of "1234", so a length recomputed from the text would
    // show up as 4.
    ascii.WithText("1234").WithLength(77);
    ascii.Run(c.model, kAscii);
    EXPECT_EQ(ascii.Command(), "");
    EXPECT_EQ(ascii.Text(), "1234");
    EXPECT_EQ(ascii.Length(), 77);

    TranslateRequest binary(c.keyword);
    binary.WithBytes({0x12, 0x34, 0x56});
    binary.Run(c.model, kBinary);
    EXPECT_EQ(binary.Command(), "");
    EXPECT_EQ(binary.Bytes(), (std::vector<uint8_t>{0x12, 0x34, 0x56}));
    EXPECT_EQ(binary.Length(), 3);
  }
}

TEST(TranslateCommand, RawCommandsPassUnchangedOnEveryModel) {
  // Several of these come close to keywords, such as reset with a trailing space. They must be
  // neither completed nor blanked, even on kUnknown, where every keyword is blanked.
  const char* raws[] = {"rb05", "x", "t", "iso", "reset ", "antenna  on", "", "\xFF\x01"};
  for (ReaderModel model : kAllModels) {
    for (const char* raw : raws) {
      for (uint8_t protocol : {kAscii, kBinary}) {
        SCOPED_TRACE(std::string("\"") + raw + "\" on " + ModelName(model));
        TranslateRequest request(raw);
        // The zero byte inside the data would end a string copy after "05", and a length taken
        // from the text would be 2 instead of 4.
        request.WithBytes({'0', '5', 0x00, 0x99}).WithLength(4);
        request.Run(model, protocol);
        EXPECT_EQ(request.Command(), raw);
        EXPECT_EQ(request.Length(), 4);
        EXPECT_EQ(request.Bytes(), (std::vector<uint8_t>{'0', '5', 0x00, 0x99}));
      }
    }
  }
}

// The object's operation hands a host's length back as it came, negative too, unless the
// translation rebuilt the data: a plain keyword, a raw command, an ISO keyword the model lacks.
TEST(TranslateCommand, NegativeLengthStaysWhereNothingIsRebuilt) {
  // On Tav these are three different paths: read block becomes "rb", rb05 is no keyword, and iso
  // apdu is blanked.
  for (const char* text : {"read block", "rb05", "iso apdu"}) {
    for (uint8_t protocol : {kAscii, kBinary}) {
      SCOPED_TRACE(std::string(text) + " protocol " + std::to_string(protocol));
      TranslateRequest request(text);
      // WithLength comes last because WithBytes sets the length to 3. Bytes() treats a negative
      // length as 0, so the length itself is compared.
      request.WithBytes({'0', '5', 0x00}).WithLength(-7);
      request.Run(ReaderModel::kTav10, protocol);
      EXPECT_EQ(request.Length(), -7);
    }
  }
}

// No reader object has such a model: the translation itself is asked.
TEST(TranslateCommand, ModelOutsideTheEnumerationHasNoCommands) {
  char command[kTranslateBufferSize] = "reset";
  uint8_t data[kTranslateBufferSize] = {};
  // The free function takes the length as size_t, where the reader object's operation takes an
  // int32_t.
  size_t length = 0;
  TranslateCommand(static_cast<ReaderModel>(42), kBinary, command, data, &length);
  EXPECT_EQ(std::string(command), "");
}

TEST(TranslateCommand, NullArgumentsAreSafe) {
  // Passes if the call returns; with no command there is no result to compare.
  TranslateCommand(ReaderModel::kPolyband10, kBinary, nullptr, nullptr, nullptr);
  char command[kTranslateBufferSize] = "iso apdu";
  // Polyband has iso apdu, yet without data and length the command is blanked. Null is not the
  // same as empty here: with empty data the keyword gives "t", as the ISO table expects.
  TranslateCommand(ReaderModel::kPolyband10, kBinary, command, nullptr, nullptr);
  EXPECT_STREQ(command, "");
}

}  // namespace
}  // namespace rdr
