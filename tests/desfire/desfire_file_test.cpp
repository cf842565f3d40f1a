// File management: the current file and the change of its settings.
#include <gtest/gtest.h>

#include "des_oracle.h"
#include "desfire_fixture.h"

namespace rdr::test {
namespace {

using FileTest = DesfireTest;
RDR_BOTH_PROTOCOLS(FileTest);

// The operation only stores values on the host side; no frame goes out. The rights arrive low byte
// first, so 10 32 is kept as 0x3210 and the creation frame turns it back into 10 32.
TEST_P(FileTest, SetCurrentFileFeedsTheCreationFrames) {
  EXPECT_EQ(Run(RDR_DF_SET_CURRENT_FILE, HexBytes("01 03 10 32")), Want("00"));
  EXPECT_EQ(FramesSent(), 0u);
  EXPECT_EQ(desfireState.fileNo[0], 0x01);
  EXPECT_EQ(desfireState.fileCommSettings[0], 0x03);
  EXPECT_EQ(desfireState.fileAccessRights[0], 0x3210);
  Script({CardReply(0x00)});
  EXPECT_EQ(Run(RDR_DF_CREATE_STD_DATA_FILE, HexBytes("200000")), Want("00"));
  EXPECT_EQ(Body(0), HexBytes("CD 01 03 10 32 200000"));

  // Deleting another file leaves the current one.
  Script({CardReply(0x00)});
  EXPECT_EQ(Run(RDR_DF_DELETE_FILE, {0x05}), Want("00"));
  EXPECT_EQ(Body(1), HexBytes("DF05"));
  EXPECT_EQ(desfireState.fileNo[0], 0x01);
}

// The length is checked before anything is stored, so after three bytes, five bytes or seven
// digits the file still has its default number and rights.
TEST_P(FileTest, SetCurrentFileTakesExactlyFourBytes) {
  for (const Bytes& input : {HexBytes("010310"), HexBytes("0103103200")}) {
    EXPECT_EQ(Run(RDR_DF_SET_CURRENT_FILE, input), Want("?"));
  }
  if (Ascii()) {
    EXPECT_EQ(RunText(RDR_DF_SET_CURRENT_FILE, "0103103"), "?");
  }
  EXPECT_EQ(desfireState.fileNo[0], 0);
  EXPECT_EQ(desfireState.fileAccessRights[0], kFreeAccessRights);
}

// The lowest digit of the current rights decides: E and F send the settings in clear, with no
// session needed. The new rights play no part, as 0x3210 ends in key 0 and still goes out plain.
TEST_P(FileTest, ChangeFileSettingsPlainWhileTheChangeKeyIsFree) {
  for (uint16_t rights : {uint16_t{0xEEEE}, uint16_t{0x000F}}) {
    SetFile(0x04, 0x00, rights);
    Script({CardReply(0x00)});
    EXPECT_EQ(Run(RDR_DF_CHANGE_FILE_SETTINGS, HexBytes("03 10 32")), Want("00"));
    const Bytes& frame = Frame(FramesSent() - 1);
    // The PCB alternates between the two rounds, so it is taken from the frame itself and not
    // compared.
    EXPECT_EQ(frame, Concat({{0x06, 0x0F, frame[2]}, HexBytes("5F 04 03 10 32")}));
  }
}

// Rights 0x1230 end in 0, so the change needs key 0 and the settings are enciphered. Three
// settings bytes, two of CRC and three zeros fill one 8-byte block. Command and file number stay
// in clear, which gives length 0B: PCB, 5F, 04 and the block.
TEST_P(FileTest, ChangeFileSettingsEnciphersOnceTheChangeTakesAKey) {
  for (bool singleDes : {true, false}) {
    const Bytes& session = singleDes ? kSingleSessionKey : kTripleSessionKey;
    SetSession(session, singleDes, true);
    SetFile(0x04, 0x00, 0x1230);
    Script({CardReply(0x00)});
    EXPECT_EQ(Run(RDR_DF_CHANGE_FILE_SETTINGS, HexBytes("03 10 32")), Want("00"));
    const Bytes& frame = Frame(FramesSent() - 1);
    ASSERT_EQ(frame.size(), 13u);
    EXPECT_EQ(frame[0], 0x0B);
    EXPECT_EQ(frame[3], 0x5F);
    EXPECT_EQ(frame[4], 0x04);
    const Bytes settings = HexBytes("031032");
    EXPECT_EQ(
        Cipher::ForSession(session, singleDes).ReadSendMode(Bytes(frame.begin() + 5, frame.end())),
        Concat({settings, CrcA(settings), Bytes(3, 0)}));
  }
}

// The stored settings follow the card, so they move only on a lone status 00. A refusal, extra
// data, a reader letter or silence leaves them as SetFile put them.
TEST_P(FileTest, OnlyAnAcceptedChangeMovesTheCurrentSettings) {
  struct Case {
    Reply reply;
    bool accepted;
  } cases[] = {
      {CardReply(0x00), true},          {CardReply(0x9D), false},
      {CardReply(0x00, {0x00}), false},  // not the bare status
      {ReaderLetter('N'), false},       {Reply{}, false},
  };
  for (const Case& c : cases) {
    SetFile(0x02, 0x00, 0xEEEE);
    Script({c.reply});
    Run(RDR_DF_CHANGE_FILE_SETTINGS, HexBytes("01 00 00"));
    EXPECT_EQ(desfireState.fileCommSettings[0], c.accepted ? 0x01 : 0x00);
    EXPECT_EQ(desfireState.fileAccessRights[0], c.accepted ? 0x0000 : 0xEEEE);
  }
}

TEST_P(FileTest, DataOperationsFollowAnAcceptedChange) {
  SetSession(kTripleSessionKey, false, true);
  SetFile(0x02, 0x00, 0xEEEE);
  Script({CardReply(0x00)});
  Run(RDR_DF_CHANGE_FILE_SETTINGS, HexBytes("01 00 00"));
  // Now MACed with every key 0: a plain answer without MAC fails the check.
  Script({CardReply(0x00, {0x11, 0x22})});
  // Two bytes are asked for and two come, so the answer C can only stem from the missing MAC,
  // which shows that the read used the new settings.
  EXPECT_EQ(Run(RDR_DF_READ_DATA, HexBytes("000000 020000")), Want("C"));
}

}  // namespace
}  // namespace rdr::test
