// Operations 48 to 64 and 66, 67: the APDU each builds from the host's input, the lengths it
// refuses before sending, and the SAM's answer passed back unchanged.
#include <gtest/gtest.h>

#include "sam_fixture.h"

namespace rdr::test {
namespace {

using SamCommandsTest = SamTest;
RDR_BOTH_PROTOCOLS(SamCommandsTest);

// Ascending bytes make a lost, repeated or swapped byte visible in the APDU. Values wrap after
// 0xFF.
Bytes Filled(size_t count, uint8_t first = 0x01) {
  Bytes bytes(count);
  for (size_t i = 0; i < count; ++i) bytes[i] = static_cast<uint8_t>(first + i);
  return bytes;
}

const Bytes kDiversification = HexBytes("11223344556677");

// Leading input bytes become P1 or P2 and the rest the data field, with Lc computed. For operation
// 53, seven diversification bytes gain a 0x88 in front, so Lc is 4 + 1 + 7 = 0x0C. Operation 59
// takes its diversification with the 0x88 already in place. The final 00 in some APDUs is Le.
TEST_P(SamCommandsTest, EveryCommandIsBuiltFromItsInput) {
  const Bytes eight = Filled(8);
  const Bytes ten = Filled(10);
  const Bytes eighteen = Concat({Filled(10), {0x88}, kDiversification});
  struct Case {
    int32_t op;
    Bytes input;
    Bytes apdu;
  } cases[] = {
      {48, HexBytes("1122"), HexBytes("80DC0000 02 1122")},
      {50, HexBytes("05"), HexBytes("80640500 00")},
      {52, HexBytes("07"), HexBytes("806C0700 00")},
      {53, HexBytes("01 A1A2A3A4"), HexBytes("80C40100 04 A1A2A3A4 00")},
      {53, Concat({HexBytes("02 A1A2A3A4"), kDiversification}),
       Concat({HexBytes("80C40200 0C A1A2A3A4 88"), kDiversification, {0x00}})},
      {53, Concat({HexBytes("04 A1A2A3A4"), kDiversification}),
       Concat({HexBytes("80C40400 0C A1A2A3A4 88"), kDiversification, {0x00}})},
      {54, {}, HexBytes("80600000 00")},
      {56, HexBytes("112233"), HexBytes("805A0000 03 112233")},
      {57, {}, HexBytes("80D50000 00")},
      {58, eight, Concat({HexBytes("80710000 08"), eight})},
      {59, Concat({{0x00}, ten}), Concat({HexBytes("800A0000 0A"), ten, {0x00}})},
      {59, Concat({{0x01}, eighteen}), Concat({HexBytes("800A0100 12"), eighteen, {0x00}})},
      {60, eight, Concat({HexBytes("800A0000 08"), eight})},
      {61, Filled(5), Concat({HexBytes("805C0000 05"), Filled(5)})},
      {62, Filled(3), Concat({HexBytes("807C0000 03"), Filled(3), {0x00}})},
      {63, Concat({HexBytes("040000"), eight}),
       Concat({HexBytes("80DD0000 0B 040000"), eight, {0x00}})},
      {64, Filled(3), Concat({HexBytes("80ED0000 03"), Filled(3), {0x00}})},
  };
  for (const Case& c : cases) {
    reader->sent.clear();
    Script({SamReply(HexBytes("9000"))});
    EXPECT_EQ(Run(c.op, c.input), Want("9000")) << c.op;
    // Must be an ASSERT: the next line reads command 0, which does not exist if the library
    // refused the input.
    ASSERT_EQ(reader->sent.size(), 1u) << c.op;
    EXPECT_EQ(ApduSent(0), c.apdu) << c.op;
  }
}

// "?" stands for input whose shape does not fit the command, "R" for a size or length beyond its
// limit. In operation 63 the first three bytes are a length, low byte first: E7 00 00 is 231, one
// above the limit, and 00 00 01 is 65536.
TEST_P(SamCommandsTest, LengthsRefusedBeforeAnythingIsSent) {
  struct Case {
    int32_t op;
    Bytes input;
    std::string result;
  } cases[] = {
      {48, Filled(1), "?"},
      {48, Filled(3), "?"},
      {50, {}, "?"},
      {52, Filled(2), "?"},
      {53, HexBytes("02 A1A2A3A4"), "?"},  // P1 asks for diversification input
      {53, Concat({HexBytes("01 A1A2A3A4"), kDiversification}), "?"},
      {54, Filled(1), "?"},
      {56, Filled(4), "?"},
      {57, Filled(1), "?"},
      {58, Filled(7), "?"},
      {59, Concat({{0x01}, Filled(10)}), "?"},
      {59, Concat({{0x00}, Filled(18)}), "?"},
      {60, Filled(9), "?"},
      {61, {}, "?"},
      {61, Filled(235), "R"},
      {62, {}, "?"},
      {62, Filled(231), "R"},
      {63, HexBytes("0400"), "?"},
      {63, Concat({HexBytes("040000"), Filled(7)}), "?"},
      {63, Concat({HexBytes("040000"), Filled(239)}), "R"},
      {63, Concat({HexBytes("E70000"), Filled(8)}), "R"},  // L 231
      {63, Concat({HexBytes("000001"), Filled(8)}), "R"},
      {64, {}, "?"},
      {64, Filled(231), "R"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Run(c.op, c.input), Want(c.result)) << c.op << " " << c.input.size();
  }
  EXPECT_EQ(reader->sent.size(), 0u);
}

// These are the accepted neighbours of the "R" cases above, so a limit moved by one in either
// direction fails one of the two tests.
TEST_P(SamCommandsTest, LongestDataFillsTheCommand) {
  struct Case {
    int32_t op;
    Bytes input;
    size_t apduLength;
  } cases[] = {
      {61, Filled(234), 5 + 234},
      {62, Filled(230), 5 + 230 + 1},
      {64, Filled(230), 5 + 230 + 1},
      {63, Concat({HexBytes("E60000"), Filled(238)}), 5 + 3 + 238 + 1},
  };
  for (const Case& c : cases) {
    reader->sent.clear();
    Script({SamReply(HexBytes("9000"))});
    EXPECT_EQ(Run(c.op, c.input), Want("9000")) << c.op;
    ASSERT_EQ(reader->sent.size(), 1u);
    const Bytes apdu = ApduSent(0);
    EXPECT_EQ(apdu.size(), c.apduLength) << c.op;
    // Lc is the APDU without its five header bytes and without Le, which operation 61 does not
    // have. For operation 63: 247 - 5 - 1 = 241, the 3 length bytes and 238 data bytes.
    EXPECT_EQ(apdu[4], c.apduLength - 5 - (c.op == 61 ? 0 : 1)) << c.op;
    // The reader's length byte counts the whole T=1 block, which adds NAD, PCB, LEN and the check
    // byte to the APDU: 247 + 4 = 251, still within one byte.
    EXPECT_EQ(reader->sent[0].bytes[0], c.apduLength + 4) << c.op;
  }
}

TEST_P(SamCommandsTest, AnswerComesBackUnchangedWhateverItsStatus) {
  for (const Bytes& inf : {HexBytes("0102 6982"), HexBytes("6A88"), HexBytes("AABBCC 9000")}) {
    Script({SamReply(inf)});
    EXPECT_EQ(Run(RDR_DF_SAM_DUMP_SESSION_KEY), Want(HexText(inf)));
  }
  // Only silence is turned into a result letter. An error status such as 6982 is handed to the
  // host like any other answer.
  Script({RawReply({})});
  EXPECT_EQ(Run(RDR_DF_SAM_DUMP_SESSION_KEY), Want("T"));
}

TEST_P(SamCommandsTest, SlotSelectionAndSpeedOverride) {
  struct Case {
    int32_t op;
    Bytes input;
    std::string result;
    uint8_t slot;
    uint8_t speedOverride;
  } cases[] = {
      {66, {0x02}, "02", 2, 0},    {66, {0x07}, "00", 0, 0}, {66, {0x03}, "03", 3, 0},
      {66, {}, "?", 3, 0},         {66, {1, 2}, "?", 3, 0},  {67, {0x96}, "96", 3, 0x96},
      {67, {0x00}, "00", 3, 0x00}, {67, {}, "?", 3, 0x00},
  };
  // State carries over from case to case: a refused request must leave the earlier slot and
  // override as they were. Slot 7 is not refused but selects slot 0, and the answer "00" tells the
  // host so.
  for (const Case& c : cases) {
    EXPECT_EQ(Run(c.op, c.input), Want(c.result)) << c.op << " " << HexText(c.input);
    EXPECT_EQ(desfireState.slot, c.slot);
    EXPECT_EQ(desfireState.samSpeedOverride, c.speedOverride);
  }
  EXPECT_EQ(reader->sent.size(), 0u);
}

TEST(SamCommandsAscii, MalformedTextIsRefused) {
  // This test does not use the fixture, so it must reset the global state itself, or the slot and
  // override of an earlier test would remain.
  desfireState = DesfireContext{};
  FakeReader reader(RDR_PROTOCOL_ASCII);
  // One text has an odd number of digits, the other has characters that are not hexadecimal.
  for (const char* text : {"112", "11ZZ"}) {
    char in[8] = {};
    std::strncpy(in, text, sizeof in - 1);
    uint8_t out[1025];
    RunDesfireOperation(desfireState, &reader, RDR_DF_SAM_DISABLE_CRYPTO,
                        reinterpret_cast<uint8_t*>(in), out);
    EXPECT_STREQ(reinterpret_cast<char*>(out), "?") << text;
  }
  EXPECT_TRUE(reader.sent.empty());
}

}  // namespace
}  // namespace rdr::test
