// Card sessions kept by the SAM (samMode 1) or handed over by it (samMode 2): the card
// authenticated with a SAM key, then data, values, keys and file settings protected by the
// SAM, against a card and a SAM played with OpenSSL.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "sam_fixture.h"

namespace rdr::test {
namespace {

const Bytes kCardKey = HexBytes("00112233445566778899AABBCCDDEEFF");
const Bytes kCardRndB = HexBytes("1122334455667788");
const Bytes kDiversification = HexBytes("A0A1A2A3A4A5A6");
constexpr uint8_t kSamKeyNo = 0x05;

// Card key 0, no diversification, SAM key 5 version 1.
const Bytes kSamForm = {0x00, 0x00, kSamKeyNo, 0x01};

// Steps of 7 do not repeat within 256 bytes, so a shifted or doubled chunk of a long read or write
// shows up in the comparison.
Bytes Sequence(size_t count) {
  Bytes bytes(count);
  for (size_t i = 0; i < count; ++i) bytes[i] = static_cast<uint8_t>(i * 7 + 3);
  return bytes;
}

// Offset and length take three bytes each, low byte first. Only the low length byte is filled, so
// the helper is good for lengths up to 255.
Bytes ReadInput(uint32_t length) {
  return {0x00, 0x00, 0x00, static_cast<uint8_t>(length), 0x00, 0x00};
}

// The fixture joins a simulated card and a simulated SAM through the router. OpenSession brings
// both to a shared session key, after which a test sets `card` to a function that plays the card's
// answers.
class SamSessionTest : public SamTest {
 protected:
  void SetUp() override {
    SamTest::SetUp();
    sam.cardKeys[kSamKeyNo] = kCardKey;
    // Looks up `card` anew for each frame, so a test can replace the card in the middle of a
    // session without touching the router.
    Route([this](const Bytes& frame) { return card(frame); });
    // Passed by reference: the tests set authCard.fault and read rndA and keyNo on this object,
    // which a copy inside the std::function would not share.
    card = std::ref(authCard);
  }

  // Operation 0 in `mode`, then operation 1 with the SAM key.
  void OpenSession(uint8_t mode) {
    ASSERT_EQ(Run(RDR_DF_ACTIVATE_SAM, {mode}), Want(HexText({mode})));
    ASSERT_EQ(Run(RDR_DF_AUTHENTICATE, kSamForm), Want("00"));
    ASSERT_EQ(desfireState.authenticated[0], 1);
    // Each test must install its own card before the next card frame, as calling the empty
    // function throws. Setting the current file right after this works because it sends nothing to
    // the card.
    card = nullptr;
  }
  // The key is taken from the card's side, so data protected by the SAM are checked against what
  // the card would really use.
  Cipher CardSession() const { return Cipher::ForSession(authCard.SessionKey(), false); }
  Bytes LibrarySessionKey() const {
    return Bytes(desfireState.sessionKey[0], desfireState.sessionKey[0] + 16);
  }
  // The frames after `from` with the given command code at byte 3.
  size_t FramesWith(uint8_t command, size_t from = 0) const {
    size_t count = 0;
    for (size_t i = from; i < reader->sent.size(); ++i) {
      const SentCommand& sent = reader->sent[i];
      // Only "t" commands are card frames. The size is tested before byte 3 is read, as shorter
      // frames have no command code.
      count += sent.command == "t" && sent.bytes.size() > 3 && sent.bytes[3] == command ? 1 : 0;
    }
    return count;
  }
  const Bytes& LastFrame() const {
    // The decrement inside the condition lets an unsigned index run down to 0 without wrapping.
    // SAM commands are skipped, since an operation may end with one. If no card frame exists, the
    // first command is returned, and at() throws on an empty log.
    for (size_t i = reader->sent.size(); i-- > 0;) {
      if (reader->sent[i].command == "t") return reader->sent[i].bytes;
    }
    return reader->sent.at(0).bytes;
  }
  // Drops the three bytes before the command code, so the expected values start with the card
  // command itself, such as 0x0C for a credit.
  Bytes LastFrameBody() const { return Bytes(LastFrame().begin() + 3, LastFrame().end()); }

  AuthenticatingCard authCard{kCardKey, kCardRndB};
  std::function<Reply(const Bytes&)> card;
};
RDR_BOTH_PROTOCOLS(SamSessionTest);

TEST_P(SamSessionTest, SamAuthenticatesTheCardAndKeepsTheSession) {
  ASSERT_EQ(Run(RDR_DF_ACTIVATE_SAM, {0x01}), Want("01"));
  // Leaves only the authentication in the log, so that exactly two APDUs can be demanded below.
  sam.apdus.clear();
  EXPECT_EQ(Run(RDR_DF_AUTHENTICATE, kSamForm), Want("00"));
  EXPECT_EQ(desfireState.authenticated[0], 1);
  EXPECT_EQ(desfireState.authKeyNo[0], 0);
  EXPECT_TRUE(authCard.hostProvedKey);
  EXPECT_EQ(sam.sessionKey, authCard.SessionKey());
  // In mode 1 the session key stays inside the SAM: both simulated sides agree on it while the
  // library's own entry remains zero.
  EXPECT_EQ(LibrarySessionKey(), Bytes(16, 0x00));

  ASSERT_EQ(sam.apdus.size(), 2u);
  const Bytes challenge = Cipher(kCardKey).Encrypt(kCardRndB);
  // Key number 05, version 01 and the card's enciphered challenge make Lc 2 + 8 = 0x0A. The second
  // command hands the SAM the card's proof, eight bytes with no Le.
  EXPECT_EQ(sam.apdus[0], Concat({HexBytes("800A0000 0A 05 01"), challenge, {0x00}}));
  EXPECT_EQ(sam.apdus[1],
            Concat({HexBytes("800A0000 08"), Cipher(kCardKey).Encrypt(RotateLeft(authCard.rndA))}));
  // The send sequence bit of T=1 starts at 0 after activation and flips with each block. A SAM
  // would take a block with a repeated bit for a retransmission.
  EXPECT_EQ(sam.pcbs, (std::vector<uint8_t>{0x00, 0x40}));
  EXPECT_EQ(FramesWith(0x0A), 1u);
  EXPECT_EQ(FramesWith(0xAF), 1u);
}

TEST_P(SamSessionTest, DiversifiedCardKey) {
  authCard = AuthenticatingCard(DiversifyKey(kCardKey, kDiversification), kCardRndB);
  ASSERT_EQ(Run(RDR_DF_ACTIVATE_SAM, {0x01}), Want("01"));
  // The form reads card key 3, P1 0x01, SAM key 5, version 1, then seven diversification bytes.
  // Card key number and SAM key number are independent.
  EXPECT_EQ(Run(RDR_DF_AUTHENTICATE, Concat({{0x03, 0x01, kSamKeyNo, 0x01}, kDiversification})),
            Want("00"));
  EXPECT_EQ(authCard.keyNo, 0x03);
  ASSERT_GE(sam.apdus.size(), 1u);
  EXPECT_EQ(sam.apdus[0][2], 0x01);
  // 2 + 8 + 1 + 7 = 18: the undiversified data plus 0x88 and the diversification input, which
  // therefore starts at 5 + 2 + 8 = 15 in the APDU.
  EXPECT_EQ(sam.apdus[0][4], 0x12);
  EXPECT_EQ(Bytes(sam.apdus[0].begin() + 15, sam.apdus[0].end()),
            Concat({{0x88}, kDiversification, {0x00}}));
  EXPECT_EQ(sam.sessionKey, authCard.SessionKey());
}

TEST_P(SamSessionTest, ModeTwoHandsTheSessionKeyToTheHost) {
  OpenSession(0x02);
  EXPECT_EQ(LibrarySessionKey(), authCard.SessionKey());
  EXPECT_EQ(desfireState.singleDes[0], 0);
  // Mode 2 adds one command after the authentication, which fetches the session key. From then on
  // the library protects the data itself, so the SAM's APDU count must not grow during the read
  // below.
  EXPECT_EQ(sam.apdus.back(), HexBytes("80D50000 00"));

  // The host checks the card's MAC itself now.
  const size_t samBefore = sam.apdus.size();
  ASSERT_EQ(Run(RDR_DF_SET_CURRENT_FILE, {0x01, 0x01, 0x00, 0x00}), Want("00"));
  const Bytes data = Sequence(20);
  card = [&](const Bytes&) { return CardReply(0x00, Concat({data, CardSession().Mac(data)})); };
  EXPECT_EQ(Run(RDR_DF_READ_DATA, ReadInput(20)), Want("00" + HexText(data)));
  EXPECT_EQ(sam.apdus.size(), samBefore);

  // A session key with equal halves has to switch the library to single DES, just as for a host
  // key.
  sam.fixedAnswers[0xD5] = HexBytes("0011223344556677 0011223344556677 9000");
  card = std::ref(authCard);
  ASSERT_EQ(Run(RDR_DF_AUTHENTICATE, kSamForm), Want("00"));
  EXPECT_EQ(desfireState.singleDes[0], 1);
}

TEST_P(SamSessionTest, AuthenticationFailures) {
  using Fault = AuthenticatingCard::Fault;
  // If the card fails before the SAM can judge its proof, the SAM still waits in a half-finished
  // authentication and is sent a zero block to end it. A wrong proof does reach the SAM, which
  // refuses it with 6982 itself. If the SAM's first answer is bad, the exchange ends there and no
  // zero block is sent.
  struct Case {
    Fault fault;
    uint8_t fixedIns;  // 0: none
    Bytes fixedAnswer;
    std::string result;
    bool abandoned;  // the SAM was sent the zero block
  } cases[] = {
      {Fault::kErrorStatus, 0, {}, "DAE", true},
      {Fault::kWrongLength, 0, {}, "F", true},
      {Fault::kStatusOnly, 0, {}, "X", true},
      {Fault::kWrongProof, 0, {}, "S6982", false},
      {Fault::kNone, 0x0A, HexBytes("6A88"), "S6A88", false},
      {Fault::kNone, 0x0A, Concat({Bytes(15, 0x01), HexBytes("90AF")}), "F", false},
      {Fault::kNone, 0x0A, Concat({Bytes(16, 0x01), HexBytes("9000")}), "S9000", false},
  };
  ASSERT_EQ(Run(RDR_DF_ACTIVATE_SAM, {0x01}), Want("01"));
  for (const Case& c : cases) {
    reader->sent.clear();
    sam.abandoned = false;
    sam.fixedAnswers.clear();
    if (c.fixedIns != 0) sam.fixedAnswers[c.fixedIns] = c.fixedAnswer;
    authCard.fault = c.fault;
    // Pretends an older session exists, to show that a failed attempt ends it.
    desfireState.authenticated[0] = 1;
    EXPECT_EQ(Run(RDR_DF_AUTHENTICATE, kSamForm), Want(c.result)) << c.result;
    EXPECT_EQ(desfireState.authenticated[0], 0);
    EXPECT_EQ(sam.abandoned, c.abandoned) << c.result;
    // The card's second step happens only if the SAM's first answer was usable, so the cases with
    // a replaced SAM answer must show no 0xAF frame.
    EXPECT_EQ(FramesWith(0xAF), c.fixedIns == 0 ? 1u : 0u) << c.result;
  }
}

// A host key's authentication that the card's final answer breaks off tells the SAM too,
// with or without an active SAM in the slot.
TEST_P(SamSessionTest, HostKeyFailureSendsTheSamTheZeroBlockInEveryMode) {
  using Fault = AuthenticatingCard::Fault;
  struct Case {
    Fault fault;
    std::string result;
    bool abandoned;
  } cases[] = {
      {Fault::kWrongLength, "F", true}, {Fault::kErrorStatus, "DAE", true},
      {Fault::kStatusOnly, "X", false}, {Fault::kWrongProof, "X", false},
      {Fault::kNone, "00", false},
  };
  // The host form is the card key number and 16 key bytes, against the four bytes of the
  // undiversified SAM form.
  const Bytes hostForm = Concat({{0x00}, kCardKey});
  for (const uint8_t mode : {0, 3}) {
    // Written directly instead of activating, so the log holds no other SAM command and a single
    // "e" can only be the zero block. Unlike with a SAM key, a bare status from the card gives "X"
    // here without that block.
    desfireState.samMode[0] = mode;
    for (const Case& c : cases) {
      reader->sent.clear();
      sam.abandoned = false;
      authCard.fault = c.fault;
      EXPECT_EQ(Run(RDR_DF_AUTHENTICATE, hostForm), Want(c.result))
          << c.result << " mode " << int{mode};
      EXPECT_EQ(sam.abandoned, c.abandoned) << c.result << " mode " << int{mode};
      EXPECT_EQ(CommandsSent("e"), c.abandoned ? 1u : 0u) << c.result << " mode " << int{mode};
    }
  }
}

TEST_P(SamSessionTest, CardRefusingTheFirstStepLeavesTheSamAlone) {
  ASSERT_EQ(Run(RDR_DF_ACTIVATE_SAM, {0x01}), Want("01"));
  sam.apdus.clear();
  // The card refuses at once, so there is no challenge to hand over. The result is "D" followed by
  // the card's status AE.
  card = [](const Bytes&) { return CardReply(0xAE); };
  EXPECT_EQ(Run(RDR_DF_AUTHENTICATE, kSamForm), Want("DAE"));
  EXPECT_TRUE(sam.apdus.empty());
}

TEST_P(SamSessionTest, ReadsAreCheckedByTheSam) {
  OpenSession(0x01);
  const Bytes data = Sequence(20);
  // For a MAC the SAM gets data and MAC: 20 + 4 = 0x18. For enciphered data it gets the length 14
  // 00 00 and the cryptogram: 20 + 2 bytes of CRC padded to 24, plus 3, is 0x1B. The bad variants
  // have a zero MAC or a zero CRC, and the SAM's 6982 must reach the host instead of the data.
  struct Case {
    uint8_t commSettings;
    Bytes answer;
    std::string result;
    Bytes apduHead;
  } cases[] = {
      {0x01, Concat({data, CardSession().Mac(data)}), "00" + HexText(data), HexBytes("805C000018")},
      {0x01, Concat({data, Bytes(4, 0x00)}), "S6982", HexBytes("805C000018")},
      {0x03, CardSession().CbcEncrypt(PadZero(Concat({data, CrcA(data)}))), "00" + HexText(data),
       HexBytes("80DD00001B 140000")},
      {0x03, CardSession().CbcEncrypt(PadZero(Concat({data, Bytes(2, 0x00)}))), "S6982",
       HexBytes("80DD00001B 140000")},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(Run(RDR_DF_SET_CURRENT_FILE, {0x01, c.commSettings, 0x00, 0x00}), Want("00"));
    card = [&](const Bytes&) { return CardReply(0x00, c.answer); };
    EXPECT_EQ(Run(RDR_DF_READ_DATA, ReadInput(20)), Want(c.result)) << c.result;
    const Bytes& apdu = sam.apdus.back();
    EXPECT_EQ(Bytes(apdu.begin(), apdu.begin() + static_cast<std::ptrdiff_t>(c.apduHead.size())),
              c.apduHead);
  }
  // A MAC that does not follow exactly the bytes asked for is not even shown to the SAM.
  const size_t before = sam.apdus.size();
  ASSERT_EQ(Run(RDR_DF_SET_CURRENT_FILE, {0x01, 0x01, 0x00, 0x00}), Want("00"));
  card = [&](const Bytes&) { return CardReply(0x00, Concat({data, CardSession().Mac(data)})); };
  // One byte fewer is asked for than the card delivers, so 20 + 4 bytes arrive where 19 + 4 are
  // due.
  EXPECT_EQ(Run(RDR_DF_READ_DATA, ReadInput(19)), Want("C"));
  EXPECT_EQ(sam.apdus.size(), before);
}

TEST_P(SamSessionTest, LongestReadsFitTheSamsCommands) {
  OpenSession(0x01);
  // 230 bytes is the largest read both commands can take. With a MAC that makes 234, the limit of
  // operation 61; enciphered it makes 232, already a multiple of 8, so no padding is added.
  const Bytes data = Sequence(230);
  for (uint8_t commSettings : {0x01, 0x03}) {
    ASSERT_EQ(Run(RDR_DF_SET_CURRENT_FILE, {0x01, commSettings, 0x00, 0x00}), Want("00"));
    const Bytes answer = commSettings == 0x01
                             ? Concat({data, CardSession().Mac(data)})
                             : CardSession().CbcEncrypt(PadZero(Concat({data, CrcA(data)})));
    size_t offset = 0;
    // The card splits its answer into chunks of 59 bytes and reports 0xAF while more remains. 234
    // bytes take four frames, the last with 57. The library has to join them before the SAM sees
    // anything, as it checks the answer as a whole.
    card = [&](const Bytes&) {
      const size_t chunk = std::min<size_t>(59, answer.size() - offset);
      const Bytes part(answer.begin() + static_cast<std::ptrdiff_t>(offset),
                       answer.begin() + static_cast<std::ptrdiff_t>(offset + chunk));
      offset += chunk;
      return CardReply(offset < answer.size() ? 0xAF : 0x00, part);
    };
    EXPECT_EQ(Run(RDR_DF_READ_DATA, {0x00, 0x00, 0x00, 230, 0x00, 0x00}),
              Want("00" + HexText(data)));
    EXPECT_EQ(sam.apdus.back().size(), commSettings == 0x01 ? 5u + 234u : 5u + 3u + 232u + 1u);
  }
}

TEST_P(SamSessionTest, WritesAreProtectedByTheSam) {
  OpenSession(0x01);
  // Long enough to need continuation frames: 49 + 4 = 53 bytes with a MAC, 49 + 2 padded to 56
  // when enciphered.
  const Bytes data = Sequence(49);
  struct Case {
    uint8_t commSettings;
    int32_t op;
    Bytes payload;
    uint8_t ins;
  } cases[] = {
      {0x01, 23, Concat({data, CardSession().Mac(data)}), 0x7C},
      {0x03, 23, CardSession().SendMode(PadZero(Concat({data, CrcA(data)}))), 0xED},
      {0x03, 24, CardSession().SendMode(PadZero(Concat({data, CrcA(data)}))), 0xED},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(Run(RDR_DF_SET_CURRENT_FILE, {0x02, c.commSettings, 0x00, 0x00}), Want("00"));
    const size_t first = reader->sent.size();
    Bytes payload;
    card = [&](const Bytes& frame) {
      const bool continuation = frame[3] == 0xAF;
      // The payload of a first frame starts after three frame bytes, the command, the file number,
      // three offset and three length bytes, 11 in all. A continuation has only the frame bytes
      // and 0xAF in front.
      payload.insert(payload.end(), frame.begin() + (continuation ? 4 : 11), frame.end());
      // Asks for more until the expected number of bytes has come. A payload that is too short
      // would be answered with 0xAF and so not end in "00".
      return CardReply(payload.size() < c.payload.size() ? 0xAF : 0x00);
    };
    // Operation 23 takes only the offset, the length following from the data. Operation 24 also
    // takes an explicit length of 49.
    const Bytes parameters =
        c.op == 23 ? Bytes{0x00, 0x00, 0x00} : Bytes{0x00, 0x00, 0x00, 49, 0x00, 0x00};
    EXPECT_EQ(Run(c.op, Concat({parameters, data})), Want("00")) << c.op;
    EXPECT_EQ(payload, c.payload) << c.op;
    EXPECT_EQ(sam.apdus.back()[1], c.ins);
    // The SAM must have protected the complete data before the first frame goes out, otherwise its
    // refusal could leave a half-written command at the card.
    EXPECT_EQ(reader->sent[first].command, "e");
  }
}

TEST_P(SamSessionTest, ValuesAreProtectedByTheSam) {
  OpenSession(0x01);
  // 10000, low byte first: 0x2710 becomes 10 27 00 00.
  const Bytes value = HexBytes("10270000");
  const Cipher session = CardSession();
  ASSERT_EQ(Run(RDR_DF_SET_CURRENT_FILE, {0x04, 0x03, 0x00, 0x00}), Want("00"));
  card = [&](const Bytes&) { return CardReply(0x00); };
  EXPECT_EQ(Run(RDR_DF_CREDIT, value), Want("00"));
  EXPECT_EQ(LastFrame()[0], 0x0B);
  // Value, CRC and two zero bytes fill exactly one cipher block: 4 + 2 + 2 = 8.
  EXPECT_EQ(LastFrameBody(),
            Concat({{0x0C, 0x04}, session.SendMode(Concat({value, CrcA(value), {0x00, 0x00}}))}));

  ASSERT_EQ(Run(RDR_DF_SET_CURRENT_FILE, {0x04, 0x01, 0x00, 0x00}), Want("00"));
  EXPECT_EQ(Run(RDR_DF_DEBIT, value), Want("00"));
  EXPECT_EQ(LastFrameBody(), Concat({{0xDC, 0x04}, value, session.Mac(value)}));

  struct Case {
    uint8_t commSettings;
    Bytes answer;
    std::string result;
  } cases[] = {
      {0x01, Concat({value, session.Mac(value)}), "00" + HexText(value)},
      {0x01, Concat({value, Bytes(4, 0x00)}), "S6982"},
      {0x01, value, "C"},
      {0x03, session.CbcEncrypt(Concat({value, CrcA(value), {0x00, 0x00}})), "00" + HexText(value)},
      {0x03, session.CbcEncrypt(Concat({value, Bytes(4, 0x00)})), "S6982"},
  };
  // Same checks as for reading data. A value without its MAC has the wrong length and gives "C"
  // from the library, while a wrong MAC or CRC gives the SAM's 6982.
  for (const Case& c : cases) {
    ASSERT_EQ(Run(RDR_DF_SET_CURRENT_FILE, {0x04, c.commSettings, 0x00, 0x00}), Want("00"));
    card = [&](const Bytes&) { return CardReply(0x00, c.answer); };
    EXPECT_EQ(Run(RDR_DF_GET_VALUE), Want(c.result)) << c.result;
  }
}

TEST_P(SamSessionTest, SamRefusalStopsBeforeTheCard) {
  OpenSession(0x01);
  ASSERT_EQ(Run(RDR_DF_SET_CURRENT_FILE, {0x04, 0x03, 0x00, 0x00}), Want("00"));
  card = [&](const Bytes&) { return CardReply(0x00); };
  struct Case {
    Bytes answer;
    std::string result;
  } cases[] = {
      {HexBytes("6982"), "S6982"},
      {HexBytes("01020304 9000"), "F"},  // a cryptogram must be one block
      {HexBytes("01020304 05060708 6A80"), "S6A80"},
      {HexBytes("90"), "F"},
  };
  for (const Case& c : cases) {
    sam.fixedAnswers[0xED] = c.answer;
    // Counted before and after, because what matters is that no credit reaches the card when the
    // SAM's cryptogram is unusable. An error status wins even if eight bytes of data come with it.
    const size_t before = FramesWith(0x0C);
    EXPECT_EQ(Run(RDR_DF_CREDIT, HexBytes("10270000")), Want(c.result)) << c.result;
    EXPECT_EQ(FramesWith(0x0C), before);
  }
  // A write takes whatever cryptogram the SAM makes, but not none at all.
  sam.fixedAnswers[0xED] = HexBytes("9000");
  EXPECT_EQ(Run(RDR_DF_WRITE_DATA, Concat({{0x00, 0x00, 0x00}, Sequence(8)})), Want("F"));
  sam.fixedAnswers[0x7C] = HexBytes("6982");
  ASSERT_EQ(Run(RDR_DF_SET_CURRENT_FILE, {0x04, 0x01, 0x00, 0x00}), Want("00"));
  EXPECT_EQ(Run(RDR_DF_WRITE_DATA, Concat({{0x00, 0x00, 0x00}, Sequence(8)})), Want("S6982"));
  // Covers both refused writes: with the enciphering command and with the MAC command no write
  // frame was sent.
  EXPECT_EQ(FramesWith(0x3D), 0u);
}

TEST_P(SamSessionTest, KeySettingsAndFileSettingsEncipheredByTheSam) {
  OpenSession(0x01);
  const Cipher session = CardSession();
  card = [&](const Bytes&) { return CardReply(0x00); };
  EXPECT_EQ(Run(RDR_DF_CHANGE_KEY_SETTINGS, {0x0F}), Want("00"));
  EXPECT_EQ(LastFrameBody(),
            Concat({{0x54}, session.SendMode(Concat({{0x0F}, CrcA({0x0F}), Bytes(5, 0x00)}))}));
  // The file's communication setting is 0x00, yet the change below goes out enciphered: protection
  // of this command does not follow the setting for data.
  ASSERT_EQ(Run(RDR_DF_SET_CURRENT_FILE, {0x04, 0x00, 0x10, 0x32}), Want("00"));
  const Bytes settings = HexBytes("031032");
  EXPECT_EQ(Run(RDR_DF_CHANGE_FILE_SETTINGS, settings), Want("00"));
  EXPECT_EQ(
      LastFrameBody(),
      Concat({{0x5F, 0x04}, session.SendMode(Concat({settings, CrcA(settings), Bytes(3, 0x00)}))}));
  // After the card's consent the library takes over the new setting for the current file. Without
  // this, the next read or write would be protected in the old way and not fit the card.
  EXPECT_EQ(desfireState.fileCommSettings[0], 0x03);
}

TEST_P(SamSessionTest, ChangeKeyWithTheHostsNewKeyEncipheredByTheSam) {
  OpenSession(0x01);
  const Bytes oldKey(16, 0x00);
  const Bytes newKey = HexBytes("F0E0D0C0B0A090807060504030201000");
  card = [&](const Bytes&) { return CardReply(0x00); };
  EXPECT_EQ(Run(RDR_DF_CHANGE_KEY, Concat({{0x00, 0x0F}, oldKey, newKey})), Want("00"));
  // Card key 0 is the one the session was opened with, so the cryptogram holds the new key and its
  // CRC only, 16 + 2 padded to 24. The old key from the input appears neither here nor in the APDU
  // below.
  EXPECT_EQ(
      LastFrameBody(),
      Concat({{0xC4, 0x00}, CardSession().SendMode(PadZero(Concat({newKey, CrcA(newKey)})))}));
  EXPECT_EQ(sam.apdus.back(), Concat({HexBytes("80ED0000 10"), newKey, {0x00}}));
  EXPECT_EQ(desfireState.authenticated[0], 1);
}

TEST_P(SamSessionTest, ChangeKeyBuiltByTheSamFromItsEntries) {
  // In mode 2 the library holds the session key, but the new key still exists only in the SAM, so
  // the cryptogram has to come from there in both modes.
  for (uint8_t mode : {0x01, 0x02}) {
    // The second pass needs a fresh context, and authCard back in place, because the first pass
    // replaced the card with one that just says yes.
    desfireState = DesfireContext{};
    card = std::ref(authCard);
    OpenSession(mode);
    card = [&](const Bytes&) { return CardReply(0x00); };
    struct Case {
      Bytes input;
      Bytes apdu;
    } cases[] = {
        {HexBytes("03 00 01020304"), HexBytes("80C40000 04 01020304 00")},
        {Concat({HexBytes("03 02 01020304"), kDiversification}),
         Concat({HexBytes("80C40200 0C 01020304 88"), kDiversification, {0x00}})},
    };
    for (const Case& c : cases) {
      // The operation changes the host's buffer in place, so the test keeps its own and inspects
      // it afterwards. The zero fill also terminates the ASCII text, while the binary form puts a
      // byte count first.
      uint8_t in[64] = {};
      const std::string text = HexText(c.input);
      if (Ascii()) {
        std::memcpy(in, text.data(), text.size());
      } else {
        in[0] = static_cast<uint8_t>(c.input.size());
        std::memcpy(in + 1, c.input.data(), c.input.size());
      }
      EXPECT_EQ(RunBuffer(RDR_DF_CHANGE_KEY, in), Want("00"));
      EXPECT_EQ(sam.apdus.back(), c.apdu);
      // The first input byte, 03, is the card's key number and goes into the card frame. The SAM
      // receives only the bytes after it, with the second one as P1.
      EXPECT_EQ(LastFrameBody(), Concat({{0xC4, 0x03}, sam.changeKeyCryptogram}));
      EXPECT_EQ(desfireState.authenticated[0], 1);
      // The key number has left the host's buffer.
      const Bytes rest(c.input.begin() + 1, c.input.end());
      if (Ascii()) {
        EXPECT_STREQ(reinterpret_cast<char*>(in), HexText(rest).c_str());
      } else {
        // The count in front must have dropped by one along with the removed byte; comparing only
        // in[0] bytes also checks that.
        EXPECT_EQ(Bytes(in + 1, in + 1 + in[0]), rest);
      }
    }
  }
}

TEST_P(SamSessionTest, ChangeKeyRequestOfTheWrongFormIsRefusedBeforeTheSam) {
  OpenSession(0x01);
  const size_t before = reader->sent.size();
  // P1 0x02 calls for diversification input and P1 0x00 forbids it. Each input breaks one of the
  // two rules.
  for (const Bytes& input :
       {HexBytes("03 02 01020304"), Concat({HexBytes("03 00 01020304"), kDiversification})}) {
    EXPECT_EQ(Run(RDR_DF_CHANGE_KEY, input), Want("?"));
  }
  EXPECT_EQ(reader->sent.size(), before);
  sam.fixedAnswers[0xC4] = HexBytes("6A82");
  EXPECT_EQ(Run(RDR_DF_CHANGE_KEY, HexBytes("03 00 01020304")), Want("S6A82"));
  // The SAM's refusal ends the operation before the card, so the card's key stays as it was.
  EXPECT_EQ(FramesWith(0xC4), 0u);
}

}  // namespace
}  // namespace rdr::test
