// Key and application management: the cryptograms of operations 2 and 4, the session they
// leave, and the chained answers of 8 and 11.
#include <gtest/gtest.h>

#include "des_oracle.h"
#include "desfire_fixture.h"

namespace rdr::test {
namespace {

using KeyAppTest = DesfireTest;
RDR_BOTH_PROTOCOLS(KeyAppTest);

const Bytes kOldKey = HexBytes("F0E0D0C0B0A090807060504030201000");
const Bytes kNewKey = HexBytes("00112233445566778899AABBCCDDEEFF");

// The result has the length of a, so b must be at least as long.
Bytes Xor(const Bytes& a, const Bytes& b) {
  Bytes out(a);
  for (size_t i = 0; i < out.size(); ++i) out[i] ^= b[i];
  return out;
}

// One settings byte, its two CRC bytes and five zeros make one 8-byte block. With the command in
// front the body is 9 bytes, and the PCB brings the length byte to 0A.
TEST_P(KeyAppTest, ChangeKeySettingsEnciphersUnderTheSession) {
  Bytes cryptograms[2];
  for (bool singleDes : {true, false}) {
    const Bytes& key = singleDes ? kSingleSessionKey : kTripleSessionKey;
    SetSession(key, singleDes, true);
    Script({CardReply(0x00)});
    EXPECT_EQ(Run(RDR_DF_CHANGE_KEY_SETTINGS, {0x0F}), Want("00"));
    const Bytes body = Body(FramesSent() - 1);
    ASSERT_EQ(body.size(), 9u);
    EXPECT_EQ(body[0], 0x54);
    EXPECT_EQ(Frame(FramesSent() - 1)[0], 0x0A);
    const Bytes cryptogram(body.begin() + 1, body.end());
    const Cipher oracle = Cipher::ForSession(key, singleDes);
    EXPECT_EQ(oracle.ReadSendMode(cryptogram), Concat({{0x0F}, CrcA({0x0F}), Bytes(5, 0)}));
    cryptograms[singleDes ? 0 : 1] = cryptogram;
  }
  // The same plaintext under both session keys must give different blocks, or one of the keys was
  // not used.
  EXPECT_NE(cryptograms[0], cryptograms[1]);

  EXPECT_EQ(Run(RDR_DF_CHANGE_KEY_SETTINGS, {}), Want("?"));
  EXPECT_EQ(Run(RDR_DF_CHANGE_KEY_SETTINGS, {0x0F, 0x00}), Want("?"));
  EXPECT_EQ(FramesSent(), 2u);
}

// Two decisions are independent. The old key is XORed in only if the key differs from the
// authenticated one, is not key 0, and the high digit of the key settings is not E. The session
// ends only if the key is the authenticated one. Key 3 with settings EF after key 0 therefore goes
// out unmasked and still keeps the session.
TEST_P(KeyAppTest, ChangeKeyCryptogramAndSession) {
  struct Case {
    uint8_t keyNo;
    uint8_t keySettings;
    uint8_t authKeyNo;
    bool xorForm;
    uint8_t authenticatedAfter;
  } cases[] = {
      {0, 0x0F, 0, false, 0},  // the authenticated key: the card ends the session
      {2, 0xEF, 2, false, 0},
      {3, 0x0F, 0, true, 1},   // another key: old key XORed in, session stays
      {3, 0xEF, 0, false, 1},  // only the key itself may change it
      {0, 0x0F, 1, false, 1},  // key 0 is never XORed
  };
  for (bool singleDes : {true, false}) {
    const Bytes& session = singleDes ? kSingleSessionKey : kTripleSessionKey;
    const Cipher oracle = Cipher::ForSession(session, singleDes);
    for (const Case& c : cases) {
      // Set anew for each case, because an accepted change of the authenticated key clears the
      // flag.
      SetSession(session, singleDes, true, c.authKeyNo);
      Script({CardReply(0x00)});
      EXPECT_EQ(Run(RDR_DF_CHANGE_KEY, Concat({{c.keyNo, c.keySettings}, kOldKey, kNewKey})),
                Want("00"));
      const Bytes body = Body(FramesSent() - 1);
      // Both forms fill 24 bytes: 16 + 2 + 2 + 4 with the XOR and 16 + 2 + 6 without. Command and
      // key number come before them in clear; the key settings only choose the form and are not
      // sent.
      ASSERT_EQ(body.size(), 26u);
      EXPECT_EQ(Frame(FramesSent() - 1)[0], 0x1B);
      EXPECT_EQ(body[0], 0xC4);
      EXPECT_EQ(body[1], c.keyNo);
      const Bytes p = oracle.ReadSendMode(Bytes(body.begin() + 2, body.end()));
      const Bytes masked = Xor(kNewKey, kOldKey);
      const Bytes expected = c.xorForm ? Concat({masked, CrcA(masked), CrcA(kNewKey), Bytes(4, 0)})
                                       : Concat({kNewKey, CrcA(kNewKey), Bytes(6, 0)});
      EXPECT_EQ(p, expected) << int{c.keyNo} << " " << singleDes;
      EXPECT_EQ(desfireState.authenticated[0], c.authenticatedAfter) << int{c.keyNo};
    }
  }
}

// The session may be dropped only after the card has accepted. A refusal, and then no answer at
// all, leave the old key valid and the flag set.
TEST_P(KeyAppTest, RefusedChangeOfTheAuthenticatedKeyKeepsTheSession) {
  SetSession(kTripleSessionKey, false, true, 0);
  Script({CardReply(0xAE)});
  EXPECT_EQ(Run(RDR_DF_CHANGE_KEY, Concat({{0x00, 0x0F}, kOldKey, kNewKey})), Want("DAE"));
  EXPECT_EQ(desfireState.authenticated[0], 1);
  EXPECT_EQ(Run(RDR_DF_CHANGE_KEY, Concat({{0x00, 0x0F}, kOldKey, kNewKey})), Want("T"));
  EXPECT_EQ(desfireState.authenticated[0], 1);
}

// O and ? are different refusals: six bytes in mode 0 answer O, but five answer ?. Neither may
// send a frame or touch the session.
TEST_P(KeyAppTest, ChangeKeyFormsAndSamModes) {
  struct Case {
    uint8_t samMode;
    Bytes input;
    std::string result;
  } cases[] = {
      {0, HexBytes("03 00 01020304"), "O"},
      {3, HexBytes("03 06 01020304 11223344556677"), "O"},
      {0, Concat({{0x03, 0x0F}, kOldKey, kNewKey, {0x00}}), "?"},
      {0, HexBytes("03 00 010203"), "?"},
      {0, {}, "?"},
  };
  for (const Case& c : cases) {
    desfireState.samMode[0] = c.samMode;
    desfireState.authenticated[0] = 1;
    EXPECT_EQ(Run(RDR_DF_CHANGE_KEY, c.input), Want(c.result)) << HexText(c.input);
    EXPECT_EQ(desfireState.authenticated[0], 1);
  }
  EXPECT_EQ(FramesSent(), 0u);
}

// The one-byte input is refused for its length, yet both flags are cleared, so the clearing must
// not depend on a valid input or on the card's answer.
TEST_P(KeyAppTest, SelectApplicationEndsBothSessionsEvenWhenRefused) {
  for (const Bytes& input : {Bytes{0x01}, HexBytes("112233")}) {
    desfireState.authenticated[0] = 1;
    desfireState.hostAuthenticated[0] = 1;
    Script({CardReply(0x00)});
    Run(RDR_DF_SELECT_APPLICATION, input);
    EXPECT_EQ(desfireState.authenticated[0], 0);
    EXPECT_EQ(desfireState.hostAuthenticated[0], 0);
  }
}

// The input byte 55 is ignored and appears in no frame. Status AF means more follows and is
// fetched with a frame AF; the result has the last status in front and the data of both frames
// joined behind it.
TEST_P(KeyAppTest, ApplicationIdsComeInChainedFrames) {
  Script({CardReply(0xAF, HexBytes("010000 020000")), CardReply(0x00, HexBytes("030000"))});
  EXPECT_EQ(Run(RDR_DF_GET_APPLICATION_IDS, {0x55}), Want("00010000020000030000"));
  ASSERT_EQ(FramesSent(), 2u);
  EXPECT_EQ(Frame(0), HexBytes("020F026A"));
  EXPECT_EQ(Frame(1), HexBytes("020F03AF"));
}

TEST_P(KeyAppTest, VersionCollectsEveryFrame) {
  const Bytes hardware = HexBytes("04010101001A05");
  const Bytes software = HexBytes("04010101001805");
  // This data contains an AF of its own. Only the status position may continue the chain, so it
  // must end after three frames.
  const Bytes production = HexBytes("04A1B2C3D4E5F6 BA44AF5C5213");
  Script({CardReply(0xAF, hardware), CardReply(0xAF, software), CardReply(0x00, production)});
  EXPECT_EQ(Run(RDR_DF_GET_VERSION),
            Want("00" + HexText(Concat({hardware, software, production}))));
  EXPECT_EQ(FramesSent(), 3u);
  EXPECT_EQ(Body(0), Bytes{0x60});
  EXPECT_EQ(Body(2), Bytes{0xAF});
}

// Want cannot serve here, because in binary the reader's N gets the D mark while F and T, set by
// the operation itself, do not. A card refusal puts its status before the data gathered so far; a
// reader letter, a missing status or silence discards that data.
TEST_P(KeyAppTest, ChainedReadEndings) {
  struct Case {
    std::vector<Reply> replies;
    std::string ascii;
    std::string binary;
  } cases[] = {
      {{CardReply(0xAE)}, "DAE", "0244AE"},
      // a later refusal keeps what came before it
      {{CardReply(0xAF, {0x01, 0x02}), CardReply(0x9D)}, "D9D0102", "04449D0102"},
      // a status without data is still the status
      {{CardReply(0xAF, {0x01}), CardReply(0xAF), CardReply(0x00)}, "0001", "020001"},
      {{CardReply(0xAF, {0x01}), ReaderLetter('N')}, "N", "02444E"},
      {{CardReply(0xAF, {0x01}), RawReply({0x01, 0x02})}, "F", "0146"},
      {{CardReply(0xAF, {0x01}), {}}, "T", "0154"},
  };
  for (const Case& c : cases) {
    reader->script.assign(c.replies.begin(), c.replies.end());
    EXPECT_EQ(Run(RDR_DF_GET_APPLICATION_IDS), Ascii() ? c.ascii : c.binary) << c.ascii;
  }
}

TEST_P(KeyAppTest, ChainsThatDoNotEndOrDoNotFit) {
  // A card that answers AF forever would keep the loop running; it gives up with F after 64
  // frames.
  reader->card = [](const Bytes&) { return CardReply(0xAF); };
  EXPECT_EQ(Run(RDR_DF_GET_VERSION), Want("F"));
  EXPECT_EQ(FramesSent(), 64u);

  // Five full frames: 295 bytes fit an ascii result, not a binary one.
  reader->sent.clear();
  reader->card = nullptr;
  // Five parts of 59 bytes and the status make 296 bytes, beyond the 255 a binary count byte can
  // express. In ascii they are 592 characters.
  const Bytes part(59, 0x33);
  Script({CardReply(0xAF, part), CardReply(0xAF, part), CardReply(0xAF, part),
          CardReply(0xAF, part), CardReply(0x00, part)});
  const std::string result = Run(RDR_DF_GET_VERSION);
  if (Ascii()) {
    EXPECT_EQ(result, "00" + std::string(590, '3'));
  } else {
    EXPECT_EQ(result, Want("F"));
  }
}

}  // namespace
}  // namespace rdr::test
