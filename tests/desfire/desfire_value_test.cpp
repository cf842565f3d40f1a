// Value files and transactions.
#include <gtest/gtest.h>

#include "des_oracle.h"
#include "desfire_fixture.h"

namespace rdr::test {
namespace {

using ValueTest = DesfireTest;
RDR_BOTH_PROTOCOLS(ValueTest);

const Bytes kValue = HexBytes("10270000");

// A plain answer must be 4 or 8 bytes long: the 8-byte form passes with its last four bytes
// ignored, while 3 or 6 bytes give F. Once a MAC or cipher applies, a failed check gives C, and so
// does an answer too short to hold one. The 0xEEEE row is plain despite setting 1, so its wrong
// MAC goes unnoticed.
TEST_P(ValueTest, GetValueInEachMode) {
  SetSession(kTripleSessionKey, false, true);
  const Cipher oracle(kTripleSessionKey);
  struct Case {
    uint8_t commSettings;
    uint16_t rights;
    Bytes answer;
    std::string result;
  } cases[] = {
      {0, 0x0000, kValue, "00" + HexText(kValue)},
      {0, 0x0000, Concat({kValue, HexBytes("01020304")}), "00" + HexText(kValue)},
      {1, 0xEEEE, Concat({kValue, HexBytes("01020304")}), "00" + HexText(kValue)},
      {1, 0x0000, Concat({kValue, oracle.Mac(kValue)}), "00" + HexText(kValue)},
      {1, 0x0000, Concat({kValue, HexBytes("01020304")}), "C"},
      {1, 0x0000, kValue, "C"},
      {3, 0x0000, oracle.CbcEncrypt(Concat({kValue, CrcA(kValue), {0, 0}})),
       "00" + HexText(kValue)},
      {3, 0x0000, oracle.CbcEncrypt(Concat({kValue, CrcA(kValue), {0, 1}})),
       "00" + HexText(kValue)},
      {3, 0x0000, oracle.CbcEncrypt(Concat({kValue, HexBytes("0000"), {0, 0}})), "C"},
      {3, 0x0000, kValue, "C"},
      {0, 0x0000, Concat({kValue, {0x00, 0x00}}), "F"},
      {0, 0x0000, HexBytes("102700"), "F"},
  };
  for (const Case& c : cases) {
    SetFile(0x07, c.commSettings, c.rights);
    Script({CardReply(0x00, c.answer)});
    EXPECT_EQ(Run(RDR_DF_GET_VALUE), Want(c.result)) << HexText(c.answer);
    // The request is the same in each mode, command and file number alone; the mode governs how
    // the answer is read.
    EXPECT_EQ(Body(FramesSent() - 1), HexBytes("6C07"));
  }
}

TEST_P(ValueTest, GetValueAnswersWithoutAValue) {
  SetFile(0x07, 0x01, 0x0000);
  // One reply for each of the first four runs, in order. The fifth finds the script used up and
  // ends in T. The value sent along with status BE is not passed on.
  Script({CardReply(0x9D), ReaderLetter('N'), RawReply({0x01, 0x02}), CardReply(0xBE, kValue)});
  EXPECT_EQ(Run(RDR_DF_GET_VALUE), Want("D9D"));
  EXPECT_EQ(Run(RDR_DF_GET_VALUE), Want("F"));
  EXPECT_EQ(Run(RDR_DF_GET_VALUE), Want("F"));
  EXPECT_EQ(Run(RDR_DF_GET_VALUE), Want("DBE"));
  EXPECT_EQ(Run(RDR_DF_GET_VALUE), Want("T"));
  EXPECT_EQ(Run(RDR_DF_GET_VALUE, {0x00}), Want("?"));
  // Every answer moved the block number on, refusals among them.
  EXPECT_EQ(Frame(1)[2], 0x03);
  EXPECT_EQ(Frame(3)[2], 0x03);
}

TEST_P(ValueTest, ValueChangesInEachMode) {
  for (bool singleDes : {true, false}) {
    const Bytes& session = singleDes ? kSingleSessionKey : kTripleSessionKey;
    const Cipher oracle = Cipher::ForSession(session, singleDes);
    SetSession(session, singleDes, true);
    // Each operation goes through settings 0, 1 and 3 in turn, first under a single DES session
    // and then under a triple DES one.
    for (const auto& [op, command] : {std::pair{26, 0x0C}, {27, 0xDC}, {28, 0x1C}}) {
      SetFile(0x04, 0x00, 0x0000);
      Script({CardReply(0x00)});
      EXPECT_EQ(Run(op, kValue), Want("00"));
      // The PCB is taken from the frame itself because it alternates from run to run and is not
      // the point here. The first byte counts what follows 0F: PCB, command, file number and 4
      // value bytes make 7.
      EXPECT_EQ(
          Frame(FramesSent() - 1),
          Concat({{0x07, 0x0F, Frame(FramesSent() - 1)[2], static_cast<uint8_t>(command), 0x04},
                  kValue}));

      SetFile(0x04, 0x01, 0x0000);
      Script({CardReply(0x00)});
      EXPECT_EQ(Run(op, kValue), Want("00"));
      EXPECT_EQ(Frame(FramesSent() - 1)[0], 0x0B);
      // The MAC covers the value alone, not the command or file number. Its four bytes raise the
      // count from 07 to 0B.
      EXPECT_EQ(Body(FramesSent() - 1),
                Concat({{static_cast<uint8_t>(command), 0x04}, kValue, oracle.Mac(kValue)}));

      SetFile(0x04, 0x03, 0x0000);
      Script({CardReply(0x9E)});
      EXPECT_EQ(Run(op, kValue), Want("D9E"));
      const Bytes body = Body(FramesSent() - 1);
      // Command and file number, then one block: 4 value bytes, 2 of CRC and 2 of padding. That
      // gives count 0B as well, so the length byte cannot tell MACed from enciphered.
      ASSERT_EQ(body.size(), 10u);
      EXPECT_EQ(Frame(FramesSent() - 1)[0], 0x0B);
      EXPECT_EQ(oracle.ReadSendMode(Bytes(body.begin() + 2, body.end())),
                Concat({kValue, CrcA(kValue), {0, 0}}));
    }
  }
}

TEST_P(ValueTest, CreditLooksAtTheReadAndWriteKeyAlone) {
  SetSession(kTripleSessionKey, false, false);
  struct Case {
    int32_t op;
    uint16_t rights;
    uint8_t frameLength;
  } cases[] = {
      {26, 0x00E0, 0x07},  // read-and-write free: plain, even MACed and authenticated
      {26, 0xEE0E, 0x0B},  // not free: the file's mode without a session
      {27, 0x00E0, 0x07},  // some free, no session: plain
      {28, 0x0E00, 0x07}, {27, 0x0000, 0x0B},
  };
  for (const Case& c : cases) {
    SetFile(0x04, 0x01, c.rights);
    // Only the first row is authenticated. The third has the same rights but is a debit-side
    // operation, 27, without a session.
    desfireState.authenticated[0] = c.rights == 0x00E0 && c.op == 26 ? 1 : 0;
    Script({CardReply(0x00)});
    Run(c.op, kValue);
    EXPECT_EQ(Frame(FramesSent() - 1)[0], c.frameLength) << c.op << " " << std::hex << c.rights;
  }
}

TEST_P(ValueTest, InputLengths) {
  for (int32_t op : {26, 27, 28}) {
    EXPECT_EQ(Run(op, HexBytes("102700")), Want("?"));
    EXPECT_EQ(Run(op, HexBytes("1027000000")), Want("?"));
  }
  for (int32_t op : {30, 31}) EXPECT_EQ(Run(op, {0x00}), Want("?"));
  EXPECT_EQ(Run(RDR_DF_CLEAR_RECORD_FILE, {}), Want("?"));
  // The refusals happen before anything goes to the reader, so no block number is used up.
  EXPECT_EQ(FramesSent(), 0u);
}

// Calls the operation directly, without the fixture, and so has to reset the global state itself
// at both ends.
TEST(ValueAscii, CreditFrameTextOfAnEncipheredFile) {
  desfireState = DesfireContext{};
  FakeReader reader(RDR_PROTOCOL_ASCII);
  reader.script.push_back(CardReply(0x00));
  desfireState.fileNo[0] = 0x04;
  desfireState.fileCommSettings[0] = 0x03;
  desfireState.fileAccessRights[0] = 0x0000;
  char in[] = "10270000";
  uint8_t out[1025];
  RunDesfireOperation(desfireState, &reader, RDR_DF_CREDIT, reinterpret_cast<uint8_t*>(in), out);
  EXPECT_STREQ(reinterpret_cast<char*>(out), "00");
  ASSERT_EQ(reader.sent.size(), 1u);
  EXPECT_EQ(reader.sent[0].text.substr(0, 10), "0B0F020C04");
  // 13 frame bytes as text: 10 characters of header, command and file number, then 16 for the one
  // enciphered block.
  EXPECT_EQ(reader.sent[0].text.size(), 26u);
  desfireState = DesfireContext{};
}

}  // namespace
}  // namespace rdr::test
