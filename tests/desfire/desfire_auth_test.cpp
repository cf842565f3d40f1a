// Operation 1 against a card played with OpenSSL.
#include <gtest/gtest.h>

#include <functional>

#include "crypto/random_byte.h"
#include "des_oracle.h"
#include "desfire_fixture.h"

namespace rdr::test {
namespace {

const Bytes kTripleKey = HexBytes("00112233445566778899AABBCCDDEEFF");
// Equal halves, so the library is expected to treat this key as single DES. Its K1 is also the K1
// of kTripleKey.
const Bytes kDesKey = HexBytes("0011223344556677 0011223344556677");
const Bytes kRndB = HexBytes("1122334455667788");

bool CountingSource(uint8_t* out, size_t count) {
  // The counter is static and goes on across calls, so successive draws are consecutive values
  // even if each asks for one byte.
  static uint8_t next = 0xA0;
  for (size_t i = 0; i < count; ++i) out[i] = next++;
  return true;
}

class AuthTest : public DesfireTest {
 protected:
  void TearDown() override {
    // The source is global to the program. Left in place, the counting one would feed the tests
    // that run later.
    SetRandomSource(nullptr);
    DesfireTest::TearDown();
  }
  std::string Authenticate(uint8_t keyNo, const Bytes& key) {
    // The host form is 17 bytes: the key number, then the 16 key bytes.
    return Run(RDR_DF_AUTHENTICATE, Concat({{keyNo}, key}));
  }
};
RDR_BOTH_PROTOCOLS(AuthTest);

TEST_P(AuthTest, HostKeyOpensTheSession) {
  for (const Bytes& key : {kDesKey, kTripleKey}) {
    // A fresh context and an empty frame list let both keys expect the same first frame, with
    // block number 02 at index 0.
    desfireState = DesfireContext{};
    reader->sent.clear();
    AuthenticatingCard card(key, kRndB);
    // std::ref keeps the reader working on this very object; a copy would leave `card` without the
    // recorded rndA, keyNo and hostProvedKey.
    reader->card = std::ref(card);
    EXPECT_EQ(Authenticate(3, key), Want("00"));
    EXPECT_TRUE(card.hostProvedKey);
    EXPECT_EQ(card.keyNo, 3);
    EXPECT_EQ(desfireState.authenticated[0], 1);
    EXPECT_EQ(desfireState.authKeyNo[0], 3);
    EXPECT_EQ(desfireState.singleDes[0], key == kDesKey ? 1 : 0);
    EXPECT_EQ(Bytes(desfireState.sessionKey[0], desfireState.sessionKey[0] + 16),
              card.SessionKey());
    ASSERT_EQ(FramesSent(), 2u);
    // The first byte counts what follows the first two: 3 here, and 0x12 = 18 for the 20-byte
    // second frame. The third byte is the block number, which goes from 02 to 03.
    EXPECT_EQ(Frame(0), HexBytes("030F020A03"));
    EXPECT_EQ(Frame(1).size(), 20u);
    EXPECT_EQ(Frame(1)[0], 0x12);
    EXPECT_EQ(Frame(1)[2], 0x03);
    EXPECT_EQ(Frame(1)[3], 0xAF);
  }
}

TEST_P(AuthTest, SessionKeyInterleavesBothChallenges) {
  SetRandomSource(CountingSource);
  AuthenticatingCard card(kDesKey, kRndB);
  reader->card = std::ref(card);
  ASSERT_EQ(Authenticate(0, kDesKey), Want("00"));
  const Bytes rndA = card.rndA;
  // Consecutive bytes show that the challenge is drawn from the replaceable source. The cast lets
  // 0xFF be followed by 0x00.
  EXPECT_EQ(rndA[1], static_cast<uint8_t>(rndA[0] + 1));
  // With RndA = A0..A7 the key would be A0A1A2A3 11223344 A4A5A6A7 55667788. All 16 bytes are
  // stored even for a single DES key.
  EXPECT_EQ(Bytes(desfireState.sessionKey[0], desfireState.sessionKey[0] + 16),
            Concat({Bytes(rndA.begin(), rndA.begin() + 4), HexBytes("11223344"),
                    Bytes(rndA.begin() + 4, rndA.end()), HexBytes("55667788")}));
}

TEST_P(AuthTest, ChallengesDifferFromOneAuthenticationToTheNext) {
  AuthenticatingCard card(kTripleKey, kRndB);
  reader->card = std::ref(card);
  ASSERT_EQ(Authenticate(0, kTripleKey), Want("00"));
  const Bytes first = card.rndA;
  ASSERT_EQ(Authenticate(0, kTripleKey), Want("00"));
  // The card's RndB is the same both times, so only the host's own challenge can make the
  // difference.
  EXPECT_NE(card.rndA, first);
}

TEST_P(AuthTest, FinalAnswerThatProvesNothing) {
  using Fault = AuthenticatingCard::Fault;
  struct Case {
    Fault fault;
    std::string result;
  } cases[] = {
      {Fault::kWrongProof, "X"},
      {Fault::kStatusOnly, "X"},
      {Fault::kWrongLength, "F"},
      {Fault::kErrorStatus, "DAE"},
  };
  for (const Case& c : cases) {
    // Starts as authenticated, so that the 0 checked below proves that the failed attempt closed
    // the session.
    desfireState.authenticated[0] = 1;
    AuthenticatingCard card(kTripleKey, kRndB);
    card.fault = c.fault;
    reader->card = std::ref(card);
    EXPECT_EQ(Authenticate(0, kTripleKey), Want(c.result)) << c.result;
    EXPECT_TRUE(card.hostProvedKey) << c.result;
    EXPECT_EQ(desfireState.authenticated[0], 0) << c.result;
  }
}

TEST_P(AuthTest, HostKeyThatIsNotTheCardsIsRefusedByTheCard) {
  AuthenticatingCard card(kTripleKey, kRndB);
  reader->card = std::ref(card);
  // The two keys differ only in K2, so the refusal shows that the second half takes part in the
  // proof.
  EXPECT_EQ(Authenticate(0, kDesKey), Want("DAE"));
  EXPECT_FALSE(card.hostProvedKey);
  EXPECT_EQ(desfireState.authenticated[0], 0);
}

TEST_P(AuthTest, FirstAnswerOtherThanAChallenge) {
  const Bytes eight(8, 0x42);
  // In binary, a length byte comes before the text: 01 46 is "F", and 02 44 AE is "D" with the raw
  // status. A reader letter such as N also gets the 44 in front there, while ASCII shows it alone.
  struct Case {
    Reply reply;
    std::string ascii;
    std::string binary;
  } cases[] = {
      {CardReply(0xAE), "DAE", "0244AE"},
      {CardReply(0xAF, Bytes(7, 0x42)), "DAF", "0244AF"},
      {CardReply(0xAF, Bytes(9, 0x42)), "DAF", "0244AF"},
      {CardReply(0x00, eight), "F", "0146"},
      {CardReply(0x00), "F", "0146"},
      {RawReply({0x00}), "F", "0146"},
      {RawReply({0x00, 0x02}), "F", "0146"},
      {ReaderLetter('N'), "N", "02444E"},
  };
  for (const Case& c : cases) {
    reader->sent.clear();
    Script({c.reply});
    EXPECT_EQ(Authenticate(0, kTripleKey), Ascii() ? c.ascii : c.binary) << c.ascii;
    EXPECT_EQ(FramesSent(), 1u) << c.ascii;
    EXPECT_EQ(desfireState.authenticated[0], 0);
  }
  // The script is used up, so no answer comes and the result is the timeout letter.
  EXPECT_EQ(Authenticate(0, kTripleKey), Want("T"));
}

TEST_P(AuthTest, RefusalMovesTheBlockNumberOn) {
  Script({CardReply(0xAE), CardReply(0x00)});
  EXPECT_EQ(Authenticate(0, kTripleKey), Want("DAE"));
  Run(RDR_DF_GET_KEY_SETTINGS);
  // The refused command still used up block number 02, so the next command must carry 03.
  EXPECT_EQ(Frame(0)[2], 0x02);
  EXPECT_EQ(Frame(1)[2], 0x03);
}

TEST_P(AuthTest, InputFormsAndSamModes) {
  struct Case {
    uint8_t samMode;
    Bytes input;
    uint8_t authKeyNo;  // afterwards; 0x77 untouched
  } cases[] =
      {
          {1, Concat({{0x05}, kTripleKey}), 0x05},  // host form needs no SAM session
          {2, Concat({{0x05}, kTripleKey}), 0x05},
          {0, HexBytes("05 00 01 02"), 0x05},  // SAM form needs the SAM
          {3, HexBytes("05 00 01 02"), 0x05},
          {1, HexBytes("05 01 01 02"), 0x05},  // diversified: 7 more bytes
          {1, HexBytes("05 00 01 02 03"), 0x05},
          {1, HexBytes("05"), 0x77},
          {0, {}, 0x77},
      };
  for (const Case& c : cases) {
    desfireState.samMode[0] = c.samMode;
    // Both fields are preset, so each case shows that the session is closed even when the input is
    // refused. The key number is taken over in refused cases too, but not from the one-byte or the
    // empty input, which leave 0x77.
    desfireState.authenticated[0] = 1;
    desfireState.authKeyNo[0] = 0x77;
    EXPECT_EQ(Run(RDR_DF_AUTHENTICATE, c.input), Want("?")) << HexText(c.input);
    EXPECT_EQ(desfireState.authenticated[0], 0) << HexText(c.input);
    EXPECT_EQ(desfireState.authKeyNo[0], c.authKeyNo) << HexText(c.input);
  }
  EXPECT_EQ(FramesSent(), 0u);

  // The host form was refused in modes 1 and 2 above; in mode 3 the same form goes through.
  desfireState.samMode[0] = 3;
  AuthenticatingCard card(kTripleKey, kRndB);
  reader->card = std::ref(card);
  EXPECT_EQ(Authenticate(1, kTripleKey), Want("00"));
}

TEST(AuthAscii, KeyTextOfAnyOtherLengthIsNoHostForm) {
  desfireState = DesfireContext{};
  FakeReader reader(RDR_PROTOCOL_ASCII);
  uint8_t out[1025];
  // A host form in ASCII has 34 digits, two for the key number and 32 for the key, so this is one
  // short. The rest of the array is zero and ends the string.
  char in[40] = "000011223344556677889900112233445";  // 33 characters
  RunDesfireOperation(desfireState, &reader, RDR_DF_AUTHENTICATE, reinterpret_cast<uint8_t*>(in),
                      out);
  EXPECT_STREQ(reinterpret_cast<char*>(out), "?");
  EXPECT_TRUE(reader.sent.empty());
}

}  // namespace
}  // namespace rdr::test
