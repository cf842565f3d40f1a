// Data and record files: chained reads and writes in the three communication modes.
#include <gtest/gtest.h>

#include <algorithm>

#include "des_oracle.h"
#include "desfire_fixture.h"

namespace rdr::test {
namespace {

class DataTest : public DesfireTest {
 protected:
  // A card that sends `answer` in frames of at most 59 bytes, chained by 0xAF.
  void ScriptChained(const Bytes& answer) {
    size_t offset = 0;
    // The body runs once even for an empty answer, so the card still sends one frame with status
    // 00.
    do {
      // An answer of 100 bytes goes out as 59 with AF and then 41 with 00.
      const size_t chunk = std::min<size_t>(59, answer.size() - offset);
      const Bytes part(answer.begin() + static_cast<std::ptrdiff_t>(offset),
                       answer.begin() + static_cast<std::ptrdiff_t>(offset + chunk));
      offset += chunk;
      Script({CardReply(offset < answer.size() ? 0xAF : 0x00, part)});
    } while (offset < answer.size());
  }

  // The payload of every write frame: after the parameters in the first, after AF in the
  // others.
  Bytes WrittenPayload() const {
    // The first 11 bytes are the 4-byte head up to the command, the file number, the 3-byte offset
    // and the 3-byte length.
    Bytes payload = Bytes(Frame(0).begin() + 11, Frame(0).end());
    for (size_t i = 1; i < FramesSent(); ++i) {
      payload.insert(payload.end(), Frame(i).begin() + 4, Frame(i).end());
    }
    return payload;
  }

  static Bytes ReadInput(uint32_t offset, uint32_t length) {
    // Both numbers are 3 bytes, lowest first: 0x10 gives 10 00 00, and 100 gives 64 00 00.
    return {static_cast<uint8_t>(offset),       static_cast<uint8_t>(offset >> 8),
            static_cast<uint8_t>(offset >> 16), static_cast<uint8_t>(length),
            static_cast<uint8_t>(length >> 8),  static_cast<uint8_t>(length >> 16)};
  }
};
RDR_BOTH_PROTOCOLS(DataTest);

Bytes Sequence(size_t count) {
  Bytes bytes(count);
  // The step of 3 is odd, so values repeat only after 256 bytes. A swapped, lost or doubled piece
  // of a shorter sequence therefore shows up in a comparison.
  for (size_t i = 0; i < count; ++i) bytes[i] = static_cast<uint8_t>(i * 3 + 1);
  return bytes;
}

TEST_P(DataTest, PlainReadCollectsChainedFrames) {
  SetFile(0x05, 0x00, 0xEEEE);
  const Bytes data = Sequence(100);
  ScriptChained(data);
  EXPECT_EQ(Run(RDR_DF_READ_DATA, ReadInput(0x10, 100)), Want("00" + HexText(data)));
  ASSERT_EQ(FramesSent(), 2u);
  // 09 counts the bytes after the first two, BD is the command and 05 the file, followed by the
  // offset and length as the host gave them. The follow-up frame has nothing but AF after its
  // block number.
  EXPECT_EQ(Frame(0), HexBytes("090F02BD05 100000 640000"));
  EXPECT_EQ(Frame(1), HexBytes("020F03AF"));
}

TEST_P(DataTest, ReadLengthLimits) {
  // Operation 22 multiplies the record size by the record count: 10 x 23 = 230 still fits, 10 x 24
  // = 240 does not. In the last case the product needs more than 32 bits; cut to 32 it is
  // 0xFE000001, negative as a signed number and so under any limit.
  struct Case {
    int32_t op;
    Bytes input;
    bool sent;
  } cases[] = {
      {21, ReadInput(0, 230), true},
      {21, ReadInput(0, 231), false},
      {21, ReadInput(0, 0xFFFFFF), false},
      {22, HexBytes("0A0000 000000 170000"), true},  // 10 x 23
      {22, HexBytes("0A0000 000000 180000"), false},
      {22, HexBytes("FFFFFF 000000 FFFFFF"), false},
  };
  for (const Case& c : cases) {
    // Frames pile up over the cases, so each one compares with its own starting count. A refused
    // length must not reach the card at all.
    const size_t before = FramesSent();
    if (c.sent) ScriptChained(Sequence(230));
    EXPECT_EQ(Run(c.op, c.input), c.sent ? Want("00" + HexText(Sequence(230))) : Want("R"))
        << HexText(c.input);
    EXPECT_EQ(FramesSent() > before, c.sent) << HexText(c.input);
  }
  EXPECT_EQ(Run(RDR_DF_READ_DATA, HexBytes("0000000400")), Want("?"));
  // Reading records takes 9 bytes, record size, first record and count; ReadInput builds only 6.
  EXPECT_EQ(Run(RDR_DF_READ_RECORDS, ReadInput(0, 4)), Want("?"));
}

TEST_P(DataTest, ReadRecordsSendsOffsetAndCountOnly) {
  SetFile(0x03, 0x00, 0xEEEE);
  ScriptChained(Sequence(20));
  // Two records of 10 bytes make the 20 that are expected.
  EXPECT_EQ(Run(RDR_DF_READ_RECORDS, HexBytes("0A0000 010000 020000")),
            Want("00" + HexText(Sequence(20))));
  EXPECT_EQ(Frame(0), HexBytes("090F02BB03 010000 020000"));
}

TEST_P(DataTest, MacedReadChecksTheMacOverEveryByte) {
  for (bool singleDes : {true, false}) {
    const Bytes& session = singleDes ? kSingleSessionKey : kTripleSessionKey;
    const Cipher oracle = Cipher::ForSession(session, singleDes);
    SetSession(session, singleDes, true);
    // The rights 0x0000 leave nothing free, so the file's communication setting applies.
    SetFile(0x01, 0x01, 0x0000);
    // 1 byte is zero-padded for the MAC and 8 bytes need no padding. With its MAC the 230-byte
    // read is 234 bytes, which takes four frames (59 + 59 + 59 + 57).
    for (size_t length : {1u, 8u, 230u}) {
      const Bytes data = Sequence(length);
      ScriptChained(Concat({data, oracle.Mac(data)}));
      EXPECT_EQ(Run(RDR_DF_READ_DATA, ReadInput(0, static_cast<uint32_t>(length))),
                Want("00" + HexText(data)))
          << length;
    }
    const Bytes data = Sequence(230);
    Bytes wrong = Concat({data, oracle.Mac(data)});
    // Byte 100 arrives in the second frame, so the MAC has to run over the collected data and not
    // over a single frame.
    wrong[100] ^= 0x01;
    ScriptChained(wrong);
    EXPECT_EQ(Run(RDR_DF_READ_DATA, ReadInput(0, 230)), Want("C"));
    ScriptChained(data);  // no MAC at all
    EXPECT_EQ(Run(RDR_DF_READ_DATA, ReadInput(0, 230)), Want("C"));
    // One byte beyond the MAC counts as a failed check, "C", and not as a format error.
    ScriptChained(Concat({data, oracle.Mac(data), {0x00}}));
    EXPECT_EQ(Run(RDR_DF_READ_DATA, ReadInput(0, 230)), Want("C"));
  }
}

TEST_P(DataTest, EncipheredReadChecksTheCrc) {
  for (bool singleDes : {true, false}) {
    const Bytes& session = singleDes ? kSingleSessionKey : kTripleSessionKey;
    const Cipher oracle = Cipher::ForSession(session, singleDes);
    SetSession(session, singleDes, true);
    SetFile(0x01, 0x03, 0x0000);
    // With the CRC, 6 bytes fill one block exactly, 7 bytes become 9 and are padded to 16, and 230
    // become 232, or 29 blocks. Frames of 59 bytes cut through blocks, so deciphering needs the
    // joined answer.
    for (size_t length : {6u, 7u, 230u}) {
      const Bytes data = Sequence(length);
      ScriptChained(oracle.CbcEncrypt(PadZero(Concat({data, CrcA(data)}))));
      EXPECT_EQ(Run(RDR_DF_READ_DATA, ReadInput(0, static_cast<uint32_t>(length))),
                Want("00" + HexText(data)))
          << length;
    }
    const Bytes data = Sequence(20);
    Bytes wrong = oracle.CbcEncrypt(PadZero(Concat({data, CrcA(data)})));
    // The 20 bytes and the CRC are padded to 24. Byte 17 lies in the last of the three blocks,
    // which holds data 16 to 19 and the CRC, so that block deciphers to garbage.
    wrong[17] ^= 0x40;
    ScriptChained(wrong);
    EXPECT_EQ(Run(RDR_DF_READ_DATA, ReadInput(0, 20)), Want("C"));
    // Cutting the last 8 bytes also removes the altered block. What stays is two intact blocks,
    // refused because the end of the data and the CRC are not there.
    ScriptChained(Bytes(wrong.begin(), wrong.end() - 8));
    EXPECT_EQ(Run(RDR_DF_READ_DATA, ReadInput(0, 20)), Want("C"));
  }
}

TEST_P(DataTest, RefusedReadReturnsTheStatusUnchecked) {
  SetSession(kTripleSessionKey, false, true);
  // 0 is plain, 1 adds a MAC and 3 enciphers. A refusal carries neither MAC nor CRC, so checking
  // it would turn the card's status into "C".
  for (uint8_t commSettings : {0, 1, 3}) {
    SetFile(0x01, commSettings, 0x0000);
    Script({CardReply(0xAE)});
    EXPECT_EQ(Run(RDR_DF_READ_DATA, ReadInput(0, 16)), Want("DAE"));
    // The refusal comes after 59 bytes have been collected; those are dropped and only the status
    // is returned.
    Script({CardReply(0xAF, Sequence(59)), CardReply(0xBE)});
    EXPECT_EQ(Run(RDR_DF_READ_DATA, ReadInput(0, 100)), Want("DBE"));
  }
}

TEST_P(DataTest, ReadAnswersWithoutAStatus) {
  Script({ReaderLetter('N')});
  EXPECT_EQ(Run(RDR_DF_READ_DATA, ReadInput(0, 4)), Ascii() ? "N" : "02444E");
  // Two bytes end before the place of the status, so there is none to report.
  Script({RawReply({0x01, 0x02})});
  EXPECT_EQ(Run(RDR_DF_READ_DATA, ReadInput(0, 4)), Want("F"));
  EXPECT_EQ(Run(RDR_DF_READ_DATA, ReadInput(0, 4)), Want("T"));
}

TEST_P(DataTest, CommModeFollowsTheSessionWhenOnlySomeRightsAreFree) {
  SetSession(kTripleSessionKey, false, false);
  SetFile(0x01, 0x03, 0xE000);  // read free, read-and-write key 0
  const Bytes data = Sequence(12);
  Script({CardReply(0x00, data)});
  EXPECT_EQ(Run(RDR_DF_READ_DATA, ReadInput(0, 12)), Want("00" + HexText(data)));
  desfireState.authenticated[0] = 1;
  // The card's answer is the same, but with a session open the file counts as enciphered. The 12
  // plain bytes are then not even whole blocks, and the check fails.
  Script({CardReply(0x00, data)});
  EXPECT_EQ(Run(RDR_DF_READ_DATA, ReadInput(0, 12)), Want("C"));
  // Both free: plain, with or without a session.
  SetFile(0x01, 0x03, 0xE0E0);
  Script({CardReply(0x00, data)});
  // The session is still open from the step before; the free rights alone make the read plain.
  EXPECT_EQ(Run(RDR_DF_READ_DATA, ReadInput(0, 12)), Want("00" + HexText(data)));
}

TEST_P(DataTest, PlainReadOfAMacedFileKeepsItsData) {
  SetFile(0x01, 0x01, 0xEEEE);
  const Bytes data = Sequence(12);
  Script({CardReply(0x00, data)});
  EXPECT_EQ(Run(RDR_DF_READ_DATA, ReadInput(0, 12)), Want("00" + HexText(data)));
  // Four bytes past the requested length are a MAC, not data.
  Script({CardReply(0x00, Concat({data, HexBytes("01020304")}))});
  // 12 requested and 16 received: the surplus of exactly 4 is cut off without being checked, as
  // there is no session.
  EXPECT_EQ(Run(RDR_DF_READ_DATA, ReadInput(0, 12)), Want("00" + HexText(data)));
}

TEST_P(DataTest, WholeFileReadIsPlainOnly) {
  SetFile(0x01, 0x00, 0xEEEE);
  ScriptChained(Sequence(150));
  // Length 0 asks for the whole file, so the host learns its size only from the answer, here 150
  // bytes in three frames.
  EXPECT_EQ(Run(RDR_DF_READ_DATA, ReadInput(0, 0)), Want("00" + HexText(Sequence(150))));
  ScriptChained(Sequence(231));
  // One byte over the 230 limit. This "R" comes after frames have been exchanged, which is why
  // `before` is taken only below.
  EXPECT_EQ(Run(RDR_DF_READ_DATA, ReadInput(0, 0)), Want("R"));

  const size_t before = FramesSent();
  SetSession(kTripleSessionKey, false, true);
  for (uint8_t commSettings : {1, 3}) {
    SetFile(0x01, commSettings, 0x0000);
    EXPECT_EQ(Run(RDR_DF_READ_DATA, ReadInput(0, 0)), Want("R"));
    // A record size of 0 makes the expected length 0 x 5 = 0, so this too is a read of unknown
    // length and is refused before anything is sent.
    EXPECT_EQ(Run(RDR_DF_READ_RECORDS, HexBytes("000000 000000 050000")), Want("R"));
  }
  EXPECT_EQ(FramesSent(), before);
}

TEST_P(DataTest, ReadLongerThanRequestedIsRefused) {
  SetFile(0x01, 0x00, 0xEEEE);
  ScriptChained(Sequence(300));
  // Here the length was given, so an overlong answer is a format error, "F", and not the "R" of an
  // oversized whole-file read.
  EXPECT_EQ(Run(RDR_DF_READ_DATA, ReadInput(0, 10)), Want("F"));
}

TEST_P(DataTest, PlainWriteSplitsAt52And59Bytes) {
  SetFile(0x02, 0x00, 0xEEEE);
  struct Case {
    size_t count;
    // A full frame is 63 bytes, LL 0x3D = 61. The 11 bytes up to the length field leave 52 for
    // data, and the 4-byte head of a follow-up frame leaves 59. So 111 = 52 + 59 just fills two
    // frames, and 230 = 52 + 3 x 59 + 1 needs a fifth for one byte.
    std::vector<size_t> frameLengths;  // LL of every frame
  } cases[] = {
      {1, {0x0A}},
      {52, {0x3D}},
      {53, {0x3D, 0x03}},
      {111, {0x3D, 0x3D}},
      {112, {0x3D, 0x3D, 0x03}},
      {230, {0x3D, 0x3D, 0x3D, 0x3D, 0x03}},
  };
  for (const Case& c : cases) {
    reader->sent.clear();
    // The card asks for more with AF after every frame but the last.
    for (size_t i = 1; i < c.frameLengths.size(); ++i) Script({CardReply(0xAF)});
    Script({CardReply(0x00)});
    const Bytes data = Sequence(c.count);
    EXPECT_EQ(Run(RDR_DF_WRITE_DATA, Concat({HexBytes("040000"), data})), Want("00")) << c.count;
    ASSERT_EQ(FramesSent(), c.frameLengths.size()) << c.count;
    for (size_t i = 0; i < FramesSent(); ++i) {
      EXPECT_EQ(size_t{Frame(i)[0]}, c.frameLengths[i]) << c.count << " " << i;
      // This 0x3D is the write command; that a full frame has the same number as LL is a
      // coincidence.
      EXPECT_EQ(Frame(i)[3], i == 0 ? 0x3D : 0xAF);
    }
    // The field holds the total length, not the part in the first frame. The counts here stay
    // below 256, so the upper bytes are zero.
    const Bytes length = {static_cast<uint8_t>(c.count), 0, 0};
    EXPECT_EQ(Bytes(Frame(0).begin() + 4, Frame(0).begin() + 11),
              Concat({{0x02}, HexBytes("040000"), length}));
    EXPECT_EQ(WrittenPayload(), data) << c.count;
  }
}

TEST_P(DataTest, WriteRecordSendsTheHostsLengthField) {
  SetFile(0x06, 0x00, 0xEEEE);
  Script({CardReply(0x00)});
  // The host's field says 0x20 = 32 while only 5 bytes follow. It is passed on as it stands, and
  // LL 0E counts the bytes really present.
  EXPECT_EQ(Run(RDR_DF_WRITE_RECORD, Concat({HexBytes("010000 200000"), Sequence(5)})), Want("00"));
  EXPECT_EQ(Frame(0), Concat({HexBytes("0E0F023B06 010000 200000"), Sequence(5)}));
}

TEST_P(DataTest, MacedWriteAppendsTheMac) {
  SetSession(kTripleSessionKey, false, true);
  SetFile(0x02, 0x01, 0x0000);
  // 49 data bytes and 4 MAC bytes make 53, one more than the first frame takes, so the MAC itself
  // is split between the frames.
  const Bytes data = Sequence(49);
  Script({CardReply(0xAF), CardReply(0x00)});
  EXPECT_EQ(Run(RDR_DF_WRITE_DATA, Concat({HexBytes("000000"), data})), Want("00"));
  ASSERT_EQ(FramesSent(), 2u);
  EXPECT_EQ(Frame(0)[0], 0x3D);
  EXPECT_EQ(Frame(1)[0], 0x03);
  EXPECT_EQ(WrittenPayload(), Concat({data, Cipher(kTripleSessionKey).Mac(data)}));
  EXPECT_EQ(Frame(0)[8], 49);  // the length field counts the data only
}

TEST_P(DataTest, EncipheredWriteSendsDataAndCrcInSendMode) {
  for (bool singleDes : {true, false}) {
    const Bytes& session = singleDes ? kSingleSessionKey : kTripleSessionKey;
    const Cipher oracle = Cipher::ForSession(session, singleDes);
    SetSession(session, singleDes, true);
    SetFile(0x02, 0x03, 0x0000);
    for (size_t count : {6u, 7u, 230u}) {
      reader->sent.clear();
      const Bytes data = Sequence(count);
      // Two CRC bytes are added and the sum is rounded up to whole blocks: 6 gives 8, 7 gives 16
      // and 230 gives 232.
      const size_t padded = (count + 2 + 7) / 8 * 8;
      // One AF for each frame boundary inside the payload. For 232 bytes these are at 52, 111, 170
      // and 229, so four AF and five frames.
      for (size_t sent = 52; sent < padded; sent += 59) Script({CardReply(0xAF)});
      Script({CardReply(0x00)});
      EXPECT_EQ(Run(RDR_DF_WRITE_DATA, Concat({HexBytes("000000"), data})), Want("00")) << count;
      const Bytes payload = WrittenPayload();
      EXPECT_EQ(payload.size(), padded) << count;
      // The payload is read as the card would read it, with E. Comparing the padded plaintext
      // checks the data, the CRC and the zero padding together.
      EXPECT_EQ(oracle.ReadSendMode(payload), PadZero(Concat({data, CrcA(data)}))) << count;
      // Index 8 is the low byte of the length field, which leaves out the CRC and the padding.
      EXPECT_EQ(Frame(0)[8], static_cast<uint8_t>(count));
    }
  }
}

TEST_P(DataTest, WriteEndings) {
  SetFile(0x02, 0x00, 0xEEEE);
  // 10 bytes fit one frame and 60 need two (52 + 8), so the replies can end the write before, at
  // or after its last frame.
  struct Case {
    size_t count;
    std::vector<Reply> replies;
    std::string ascii;
    std::string binary;
  } cases[] = {
      {10, {CardReply(0xAF)}, "F", "0146"},  // more wanted than there is
      {60, {CardReply(0xAF), CardReply(0xAF)}, "F", "0146"},
      {60, {CardReply(0x9E)}, "D9E", "02449E"},
      {60, {CardReply(0xAF), CardReply(0xBE)}, "DBE", "0244BE"},
      {60, {CardReply(0xAF)}, "T", "0154"},
      {10, {ReaderLetter('N')}, "N", "02444E"},
      {10, {RawReply({0x01, 0x02})}, "F", "0146"},
  };
  for (const Case& c : cases) {
    // Replaces the whole script, so a reply that one case left unused cannot answer the next.
    reader->script.assign(c.replies.begin(), c.replies.end());
    EXPECT_EQ(Run(RDR_DF_WRITE_DATA, Concat({HexBytes("000000"), Sequence(c.count)})),
              Ascii() ? c.ascii : c.binary)
        << c.ascii;
  }
}

TEST_P(DataTest, WriteSizes) {
  EXPECT_EQ(Run(RDR_DF_WRITE_DATA, HexBytes("0000")), Want("?"));
  // An offset without data has a valid form but an unusable size, hence "R"; "?" is for input too
  // short to hold the parameters, 3 bytes here and 6 for a record.
  EXPECT_EQ(Run(RDR_DF_WRITE_DATA, HexBytes("000000")), Want("R"));
  EXPECT_EQ(Run(RDR_DF_WRITE_DATA, Concat({HexBytes("000000"), Sequence(231)})), Want("R"));
  EXPECT_EQ(Run(RDR_DF_WRITE_RECORD, HexBytes("0000000000")), Want("?"));
  EXPECT_EQ(Run(RDR_DF_WRITE_RECORD, HexBytes("000000000000")), Want("R"));
  EXPECT_EQ(Run(RDR_DF_WRITE_RECORD, Concat({HexBytes("000000000000"), Sequence(231)})), Want("R"));
  EXPECT_EQ(FramesSent(), 0u);
}

}  // namespace
}  // namespace rdr::test
