// SAM commands as T=1 blocks in the reader's command "e", and the checks of the SAM's answer.
#include <gtest/gtest.h>

#include "desfire/sam/sam_operations.h"
#include "desfire/sam/t1_block.h"
#include "sam_fixture.h"

namespace rdr::test {
namespace {

using SamT1Test = SamTest;
RDR_BOTH_PROTOCOLS(SamT1Test);

constexpr int32_t kOpGetVersion = 54;  // 80 60 00 00 00, no input

// The block is 9 bytes long: three of header, five of INF and the LRC, which gives LL its 09. The
// slot is added to the class byte, 80 + 2 = 82.
TEST_P(SamT1Test, BlockCarriesSlotSequenceAndCheckByte) {
  desfireState.slot = 2;
  Script({SamReply(HexBytes("9000")), SamReply(HexBytes("9000"))});
  EXPECT_EQ(Run(kOpGetVersion), Want("9000"));
  EXPECT_EQ(Run(kOpGetVersion), Want("9000"));

  ASSERT_EQ(reader->sent.size(), 2u);
  EXPECT_EQ(reader->sent[0].command, "e");
  // LL, control, time-out, speed, then NAD, PCB, LEN, INF with the slot in CLA, LRC.
  EXPECT_EQ(reader->sent[0].bytes, HexBytes("09 08 10 86  00 00 05 82 60 00 00 00 E7"));
  // The second block differs only in PCB bit 40, so its LRC moves with it: E7 ^ 40 = A7.
  EXPECT_EQ(reader->sent[1].bytes, HexBytes("09 08 10 86  00 40 05 82 60 00 00 00 A7"));
  if (Ascii()) {
    EXPECT_EQ(reader->sent[0].text, "090810860000058260000000E7");
  }
  // Two exchanges flip the slot's bit twice and bring it back to 00, while the entry of slot 0 was
  // not touched.
  EXPECT_EQ(desfireState.t1Sequence[2], 0x00);
  EXPECT_EQ(desfireState.t1Sequence[0], 0x00);
  EXPECT_EQ(reader->sent[0].traceState, 0);
}

TEST_P(SamT1Test, SequenceBitIsKeptPerSlot) {
  for (int i = 0; i < 3; ++i) Script({SamReply(HexBytes("9000"))});
  Run(kOpGetVersion);  // slot 0: PCB 00
  desfireState.slot = 1;
  Run(kOpGetVersion);  // slot 1: PCB 00
  desfireState.slot = 0;
  Run(kOpGetVersion);  // slot 0: PCB 40
  EXPECT_EQ(ParseT1Block(SamSent(0).bytes).pcb, 0x00);
  EXPECT_EQ(ParseT1Block(SamSent(1).bytes).pcb, 0x00);
  EXPECT_EQ(ApduSent(1)[0], 0x81);
  EXPECT_EQ(ParseT1Block(SamSent(2).bytes).pcb, 0x40);
}

TEST_P(SamT1Test, TimeoutAndSpeedBytesTravelAsStored) {
  // Only the low byte is kept: 300 is 0x12C, so 0x2C = 44 is stored and returned.
  EXPECT_EQ(SetSamTimeout(desfireState, 300), 44);
  EXPECT_EQ(GetSamTimeout(desfireState), 44);
  EXPECT_EQ(SetSamTimeout(desfireState, -1), 0xFF);
  // This last stored value is the one the block must carry below.
  EXPECT_EQ(SetSamTimeout(desfireState, 0x12345607), 0x07);
  desfireState.samSpeed = 0x96;
  Script({SamReply(HexBytes("9000"))});
  Run(kOpGetVersion);
  EXPECT_EQ(SamSent(0).timeout, 0x07);
  EXPECT_EQ(SamSent(0).speed, 0x96);
}

TEST_P(SamT1Test, AnswerBlockChecks) {
  Bytes longInf(255, 0x11);
  longInf[253] = 0x90;
  longInf[254] = 0x00;
  // Dropping the first byte leaves 254 bytes that still end in 90 00. That is the longest INF
  // accepted, while the 255 bytes of longInf are refused with F.
  const Bytes maxInf(longInf.begin() + 1, longInf.end());
  // The LRC of the first answer is 02 ^ 90 = 92, so 93 gives C. An INF of no bytes gives F
  // although its LRC is right, one byte is passed on as it is, and a reader that sends nothing
  // gives T.
  struct Case {
    Reply reply;
    std::string result;
  } cases[] = {
      {RawReply(HexBytes("00 00 02 90 00 92")), "9000"},
      {RawReply(HexBytes("00 00 02 90 00 93")), "C"},
      {RawReply(HexBytes("00 00 00 00")), "F"},
      {RawReply(HexBytes("00 00 01 90 91")), "90"},
      // The PCB and LEN of an answer are not examined.
      {RawReply(HexBytes("00 40 07 69 82 AC")), "6982"},
      {ReaderLetter('N'), "F"},
      {RawReply({}), "T"},
      {SamReply(maxInf), HexText(maxInf)},
      {RawReply(T1Block(0x00, longInf)), "F"},
  };
  for (const Case& c : cases) {
    Script({c.reply});
    EXPECT_EQ(Run(kOpGetVersion), Want(c.result)) << c.result;
  }
}

TEST(SamT1Ascii, TextThatIsNoBlockIsRefused) {
  desfireState = DesfireContext{};
  FakeReader reader(RDR_PROTOCOL_ASCII);
  // The first text has an odd number of digits, the second ends in a character that is no hex
  // digit, and the third holds no digit.
  for (const char* text : {"0000029000925", "00000290009G", "?"}) {
    Reply reply;
    reply.rawText = text;
    reader.script.push_back(reply);
    uint8_t in[1] = {0};
    uint8_t out[1025];
    RunDesfireOperation(desfireState, &reader, kOpGetVersion, in, out);
    EXPECT_STREQ(reinterpret_cast<char*>(out), "F") << text;
  }
}

TEST(SamT1Block, BuildAndCheckAgree) {
  const uint8_t inf[] = {0x82, 0x60, 0x00, 0x00, 0x00};
  uint8_t block[9];
  ASSERT_EQ(BuildT1Block(0x00, inf, sizeof inf, block), 9u);
  EXPECT_EQ(block[8], 0xE7);
  // The LRC is the XOR of the bytes before it, so the XOR over the whole block including it is 0.
  EXPECT_EQ(Lrc(block, sizeof block), 0);
  const uint8_t* got = nullptr;
  size_t length = 0;
  EXPECT_EQ(CheckT1Block(block, sizeof block, &got, &length), T1Check::kOk);
  EXPECT_EQ(Bytes(got, got + length), Bytes(inf, inf + sizeof inf));
  block[4] ^= 0x01;
  EXPECT_EQ(CheckT1Block(block, sizeof block, &got, &length), T1Check::kBadLrc);
  // Four bytes leave no room for an INF. Their XOR is 87, not 0, so kShort also shows that the
  // length is judged before the LRC.
  EXPECT_EQ(CheckT1Block(block, 4, &got, &length), T1Check::kShort);
  EXPECT_EQ(length, 0u);
}

}  // namespace
}  // namespace rdr::test
