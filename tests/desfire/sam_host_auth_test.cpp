// Operation 55, the host's authentication to the SAM, and the entries written under it
// (operations 49 and 51).
#include <gtest/gtest.h>

#include "crypto/crc_a.h"
#include "crypto/random_byte.h"
#include "sam_fixture.h"

namespace rdr::test {
namespace {

const Bytes kHostKey = HexBytes("404142434445464748494A4B4C4D4E4F");
// With equal halves, two-key triple DES works like single DES, which the library has to recognise
// from the key alone.
const Bytes kHostDesKey = HexBytes("4041424344454647 4041424344454647");
const Bytes kDiversification = HexBytes("01020304050607");

class HostAuthTest : public SamTest {
 protected:
  // The card agrees to everything here. It is needed only for the test that selects an
  // application, as the other exchanges go to the SAM.
  void SetUp() override {
    SamTest::SetUp();
    sam.hostKey = kHostKey;
    Route([](const Bytes&) { return CardReply(0x00); });
  }
  // The input always carries key and diversification, also for mode 0x00, which uses no
  // diversification. That works because surplus bytes are ignored.
  std::string Authenticate(uint8_t mode, const Bytes& key = kHostKey,
                           const Bytes& diversification = kDiversification) {
    return Run(RDR_DF_SAM_AUTHENTICATE_HOST, Concat({{mode, 0x21, 0x03}, key, diversification}));
  }
  // Reads the entry of the selected slot, the same one the library writes during authentication.
  Bytes HostSessionKey() const {
    const uint8_t* key = desfireState.hostSessionKey[desfireState.slot];
    return Bytes(key, key + 16);
  }
};
RDR_BOTH_PROTOCOLS(HostAuthTest);

TEST_P(HostAuthTest, HostKeyOpensTheSession) {
  struct Case {
    uint8_t mode;
    Bytes samKey;  // what the SAM holds
  } cases[] = {
      {0x00, kHostKey},
      {0x01, DiversifyKey(kHostKey, kDiversification)},
      {0x03, DiversifyKey(kHostKey, kDiversification)},
  };
  for (const Case& c : cases) {
    sam.apdus.clear();
    // An impossible value, so the 0 expected below must have been written by this authentication.
    desfireState.passThrough = -1;
    EXPECT_EQ(Authenticate(c.mode), Want("9000")) << int{c.mode};
    EXPECT_EQ(desfireState.hostAuthenticated[0], 1);
    // Only bit 0 of the mode is kept: modes 0x01 and 0x03 both give option 1. The option later
    // decides how long a key entry has to be.
    EXPECT_EQ(desfireState.hostOption, c.mode & 1);
    EXPECT_EQ(desfireState.passThrough, 0);
    EXPECT_EQ(desfireState.hostSingleDes[0], 0);
    EXPECT_EQ(HostSessionKey(), sam.hostSessionKey);
    // Ties the key to both random numbers. Comparing it with the SAM's copy alone would not show
    // what it was derived from.
    EXPECT_EQ(HostSessionKey(), SessionKeyOf(sam.rndA, sam.hostRndB));
    ASSERT_EQ(sam.apdus.size(), 2u);
    // The host's key is used for the computation but is not part of the command. With
    // diversification the data are key number, version, 0x88 and seven bytes, so Lc is 2 + 1 + 7 =
    // 0x0A; without it Lc is 2.
    const Bytes first =
        (c.mode & 1) != 0
            ? Concat({{0x80, 0xA4, c.mode, 0x00, 0x0A, 0x21, 0x03, 0x88}, kDiversification, {0x00}})
            : Bytes{0x80, 0xA4, c.mode, 0x00, 0x02, 0x21, 0x03, 0x00};
    EXPECT_EQ(sam.apdus[0], first);
    // Header, two enciphered blocks of eight bytes and Le. P1 is 0 in this second command whatever
    // the mode was.
    EXPECT_EQ(sam.apdus[1].size(), 5u + 16u + 1u);
    EXPECT_EQ(Bytes(sam.apdus[1].begin(), sam.apdus[1].begin() + 5), HexBytes("80A4000010"));
    EXPECT_EQ(sam.apdus[1].back(), 0x00);
  }
}

TEST_P(HostAuthTest, ProofIsCbcOfBothChallenges) {
  ASSERT_EQ(Authenticate(0x00), Want("9000"));
  const Cipher cipher(kHostKey);
  // Skips the five header bytes and leaves out Le, which would otherwise be compared as a 17th
  // byte.
  const Bytes proof(sam.apdus[1].begin() + 5, sam.apdus[1].begin() + 21);
  EXPECT_EQ(proof, cipher.CbcEncrypt(Concat({sam.rndA, RotateLeft(sam.hostRndB)})));
}

// A constant RndA would satisfy the other tests, as the SAM accepts whatever value it is sent.
// Only two runs compared with each other reveal it.
TEST_P(HostAuthTest, ChallengesDiffer) {
  ASSERT_EQ(Authenticate(0x00), Want("9000"));
  const Bytes first = sam.rndA;
  ASSERT_EQ(Authenticate(0x00), Want("9000"));
  EXPECT_NE(sam.rndA, first);
}

TEST_P(HostAuthTest, KeyWithEqualHalvesMakesADesSession) {
  sam.hostKey = kHostDesKey;
  EXPECT_EQ(Authenticate(0x00, kHostDesKey), Want("9000"));
  EXPECT_EQ(desfireState.hostSingleDes[0], 1);
  // The second run goes back to a key with different halves to prove that the flag is cleared
  // again and not merely set once.
  sam.hostKey = kHostKey;
  EXPECT_EQ(Authenticate(0x00), Want("9000"));
  EXPECT_EQ(desfireState.hostSingleDes[0], 0);
}

TEST_P(HostAuthTest, PassThroughEndsAtTheSamsFirstAnswer) {
  for (uint8_t mode : {0x04, 0x05}) {
    sam.apdus.clear();
    sam.passThroughAnswer = HexBytes("11223344 9000");
    // Mode 0x04 needs three bytes. Mode 0x05 has bit 0 set and therefore diversification, which is
    // expected behind the 16 key bytes even though the host computes the cryptogram itself.
    const Bytes input = mode == 0x04 ? Bytes{mode, 0x21, 0x03}
                                     : Concat({{mode, 0x21, 0x03}, kHostKey, kDiversification});
    EXPECT_EQ(Run(RDR_DF_SAM_AUTHENTICATE_HOST, input), Want("112233449000")) << int{mode};
    // In pass-through the host finishes the authentication on its own, so the library sends one
    // APDU, returns the answer with its status and remembers the state as 100.
    EXPECT_EQ(desfireState.passThrough, 100);
    EXPECT_EQ(desfireState.hostAuthenticated[0], 1);
    EXPECT_EQ(desfireState.hostOption, mode & 1);
    ASSERT_EQ(sam.apdus.size(), 1u);
    EXPECT_EQ(sam.apdus[0][2], mode);

    // 90AF means "more to come" and is the good first answer in the other modes. Here only 9000
    // counts, so it is reported as an error and the session flag falls, while passThrough stays at
    // 100.
    sam.passThroughAnswer = HexBytes("90AF");
    EXPECT_EQ(Run(RDR_DF_SAM_AUTHENTICATE_HOST, input), Want("S90AF"));
    EXPECT_EQ(desfireState.hostAuthenticated[0], 0);
    EXPECT_EQ(desfireState.passThrough, 100);
  }
}

TEST_P(HostAuthTest, InputMustHoldWhatTheModeCallsFor) {
  struct Case {
    Bytes input;
  } cases[] = {
      {Concat({{0x00, 0x21, 0x03}, Bytes(15, 0x11)})},
      {Concat({{0x01, 0x21, 0x03}, kHostKey, Bytes(6, 0x22)})},
      {{0x04, 0x21}},
      {Concat({{0x02, 0x21, 0x03}, kHostKey, kDiversification})},
      {Concat({{0x08, 0x21, 0x03}, kHostKey, kDiversification})},
      {{}},
  };
  for (const Case& c : cases) {
    // Set before each case to show that even a malformed request ends the session that was open.
    // The cases include a key one byte short, a diversification one byte short, and modes 0x02 and
    // 0x08, which are refused although all their bytes are there.
    desfireState.hostAuthenticated[0] = 1;
    EXPECT_EQ(Run(RDR_DF_SAM_AUTHENTICATE_HOST, c.input), Want("?")) << HexText(c.input);
    EXPECT_EQ(desfireState.hostAuthenticated[0], 0);
  }
  EXPECT_EQ(reader->sent.size(), 0u);
  // Bytes past what the mode needs are not looked at.
  EXPECT_EQ(Run(RDR_DF_SAM_AUTHENTICATE_HOST, Concat({{0x00, 0x21, 0x03}, kHostKey, {0x99}})),
            Want("9000"));
}

// The first answer must be eight bytes with 90AF, the second eight bytes with 9000. Another status
// is reported as "S" and the status, and it takes precedence over the data length. A wrong length
// under the right status gives "F", as does an answer too short to hold a status. "X" means a
// well-formed proof that does not match.
TEST_P(HostAuthTest, SamRefusalsAndAFalseProof) {
  struct Case {
    uint8_t step;  // which answer is replaced
    Bytes inf;
    std::string result;
  } cases[] = {
      {0, HexBytes("6A88"), "S6A88"},
      {0, HexBytes("0102030405060708 9000"), "S9000"},
      {0, HexBytes("01020304050607 90AF"), "F"},
      {0, HexBytes("90"), "F"},
      {1, HexBytes("6982"), "S6982"},
      {1, HexBytes("0102030405060708 6982"), "S6982"},
      {1, HexBytes("0102030405060708 9000"), "X"},
      {1, HexBytes("01020304050607 9000"), "F"},
  };
  for (const Case& c : cases) {
    sam.apdus.clear();
    int answers = 0;
    router->sam = [&](const SamCommand& command) {
      // The simulated SAM runs even when its answer is replaced, so it logs the APDU and moves on
      // to the next step as usual.
      const Reply computed = sam(command);
      return answers++ == c.step ? SamReply(c.inf) : computed;
    };
    EXPECT_EQ(Authenticate(0x00), Want(c.result)) << HexText(c.inf);
    EXPECT_EQ(desfireState.hostAuthenticated[0], 0);
    // A fault in the first answer must keep the proof from being sent: one APDU for step 0, two
    // for step 1.
    EXPECT_EQ(sam.apdus.size(), c.step + 1u);
  }
}

class ProtectedEntryTest : public HostAuthTest {
 protected:
  // What the SAM gets for an entry: the entry, its CRC, zero bytes up to Lc.
  static Bytes EntryData(const Bytes& entry, size_t lc) {
    // The CRC covers the entry alone, not the padding. An entry of 60 bytes and 2 of CRC is filled
    // up with two zero bytes to 0x40, one of 6 bytes reaches 0x08 with none. Callers must pass an
    // Lc that holds entry and CRC, as resize would otherwise cut them off.
    Bytes data = Concat({entry, CrcA(entry)});
    data.resize(lc, 0x00);
    return data;
  }
  // The entry commands carry no Le, so all bytes after the header are data.
  Bytes SentData() const {
    const Bytes& apdu = sam.apdus.back();
    return Bytes(apdu.begin() + 5, apdu.end());
  }
};
RDR_BOTH_PROTOCOLS(ProtectedEntryTest);

// The longest entry used, 72 bytes, ends at 0x77, so no entry byte is zero and padding cannot be
// mistaken for content.
Bytes Entry(size_t count) {
  Bytes entry(count);
  for (size_t i = 0; i < count; ++i) entry[i] = static_cast<uint8_t>(0x30 + i);
  return entry;
}

TEST_P(ProtectedEntryTest, EntryIsEncipheredUnderTheHostSession) {
  struct Case {
    uint8_t authMode;  // hostOption follows bit 0
    Bytes key;
    int32_t op;
    size_t entryLength;
    uint8_t lc;
  } cases[] = {
      {0x00, kHostKey, 49, 60, 0x40},    {0x01, kHostKey, 49, 68, 0x48},
      {0x00, kHostDesKey, 49, 60, 0x40}, {0x00, kHostKey, 51, 6, 0x08},
      {0x01, kHostKey, 51, 13, 0x10},    {0x01, kHostDesKey, 51, 13, 0x10},
  };
  for (const Case& c : cases) {
    sam.hostKey = c.key;
    // Authenticates anew for each case, which sets the session key, the DES flag and the option
    // that the entry length is checked against.
    ASSERT_EQ(Authenticate(c.authMode, c.key), Want("9000"));
    const Bytes entry = Entry(c.entryLength);
    EXPECT_EQ(Run(c.op, Concat({{0x00, 0x05, 0x06}, entry})), Want("9000")) << c.op;
    const Bytes& apdu = sam.apdus.back();
    EXPECT_EQ(Bytes(apdu.begin(), apdu.begin() + 5),
              (Bytes{0x80, static_cast<uint8_t>(c.op == 49 ? 0xC1 : 0xCC), 0x05, 0x06, c.lc}));
    // The cipher is rebuilt from the session key. Triple or single DES must be chosen as the
    // library did, or the cryptograms differ although the key is the same.
    const Cipher session = Cipher::ForSession(HostSessionKey(), c.key == kHostDesKey);
    EXPECT_EQ(SentData(), session.CbcEncrypt(EntryData(entry, c.lc))) << c.op;
  }
}

TEST_P(ProtectedEntryTest, PlainModeSendsTheEntryAsItIs) {
  // Mode 0xFE asks for no session, so the result must be the same with the flag at 0 and at 1. The
  // key entry has 67 bytes here: with the CRC 69, padded to 72.
  for (uint8_t authenticated : {0, 1}) {
    desfireState.hostAuthenticated[0] = authenticated;
    EXPECT_EQ(Run(RDR_DF_SAM_CHANGE_KEY_ENTRY, Concat({{0xFE, 0x05, 0x06}, Entry(67)})),
              Want("9000"));
    EXPECT_EQ(sam.apdus.back()[4], 0x48);
    EXPECT_EQ(SentData(), EntryData(Entry(67), 0x48));
    EXPECT_EQ(Run(RDR_DF_SAM_CHANGE_KUC_ENTRY, Concat({{0xFE, 0x05, 0x06}, Entry(6)})),
              Want("9000"));
    EXPECT_EQ(SentData(), EntryData(Entry(6), 0x08));
  }
}

TEST_P(ProtectedEntryTest, PassThroughSendsTheHostsOwnCryptogram) {
  ASSERT_EQ(Run(RDR_DF_SAM_AUTHENTICATE_HOST, {0x04, 0x21, 0x03}), Want("9000"));
  // 72 bytes are what a 68-byte entry with CRC and padding comes to. They go out untouched; adding
  // another CRC or enciphering them again would ruin the host's cryptogram.
  const Bytes cryptogram = Entry(72);
  EXPECT_EQ(Run(RDR_DF_SAM_CHANGE_KEY_ENTRY, Concat({{0x00, 0x05, 0x06}, cryptogram})),
            Want("9000"));
  EXPECT_EQ(sam.apdus.back(), Concat({HexBytes("80C10506 48"), cryptogram}));
  EXPECT_EQ(Run(RDR_DF_SAM_CHANGE_KEY_ENTRY, Concat({{0x00, 0x05, 0x06}, Entry(60)})), Want("?"));
}

TEST_P(ProtectedEntryTest, EntryWithoutAHostSessionIsNotSent) {
  // Makes 60 and 6 the right entry lengths, so the refusals below can only come from the absent
  // session.
  desfireState.hostOption = 0;
  EXPECT_EQ(Run(RDR_DF_SAM_CHANGE_KEY_ENTRY, Concat({{0x00, 0x05, 0x06}, Entry(60)})), Want("?"));
  EXPECT_EQ(Run(RDR_DF_SAM_CHANGE_KUC_ENTRY, Concat({{0x00, 0x05, 0x06}, Entry(6)})), Want("?"));
  ASSERT_EQ(Authenticate(0x00), Want("9000"));
  const size_t before = reader->sent.size();
  // Selecting a card application ends the host's session with the SAM.
  ASSERT_EQ(Run(RDR_DF_SELECT_APPLICATION, HexBytes("112233")), Want("00"));
  EXPECT_EQ(Run(RDR_DF_SAM_CHANGE_KEY_ENTRY, Concat({{0x00, 0x05, 0x06}, Entry(60)})), Want("?"));
  // The one added command is the frame to the card that selects the application; the refused entry
  // never reached the SAM.
  EXPECT_EQ(reader->sent.size(), before + 1);
}

TEST_P(ProtectedEntryTest, InputLengthsFollowTheHostSession) {
  // The flags are written by hand without a real session, since this test is only about which
  // lengths are let through. Key entries need 60 bytes, or 68 with hostOption 1; pass-through
  // needs 72 and mode 0xFE 67 whatever the option. Operation 51 needs 6 or 13 by hostOption, also
  // in mode 0xFE.
  desfireState.hostAuthenticated[0] = 1;
  struct Case {
    uint8_t hostOption;
    int32_t passThrough;
    int32_t op;
    uint8_t mode;
    size_t entryLength;
    bool accepted;
  } cases[] = {
      {0, 0, 49, 0x00, 60, true},   {0, 0, 49, 0x00, 68, false},   {1, 0, 49, 0x00, 68, true},
      {1, 0, 49, 0x00, 60, false},  {0, 0, 49, 0xFE, 67, true},    {0, 0, 49, 0xFE, 60, false},
      {1, 100, 49, 0x00, 72, true}, {1, 100, 49, 0x00, 68, false}, {0, 100, 49, 0xFE, 67, true},
      {0, 0, 51, 0x00, 6, true},    {0, 0, 51, 0x00, 13, false},   {1, 0, 51, 0x00, 13, true},
      {1, 0, 51, 0xFE, 6, false},   {1, 100, 51, 0x00, 13, true},
  };
  for (const Case& c : cases) {
    desfireState.hostOption = c.hostOption;
    desfireState.passThrough = c.passThrough;
    const std::string result = Run(c.op, Concat({{c.mode, 0x05, 0x06}, Entry(c.entryLength)}));
    EXPECT_EQ(result, Want(c.accepted ? "9000" : "?"))
        << c.op << " " << c.entryLength << " option " << int{c.hostOption};
  }
  // With no input there is not even a mode byte to choose a length by.
  EXPECT_EQ(Run(RDR_DF_SAM_CHANGE_KEY_ENTRY, {}), Want("?"));
  EXPECT_EQ(Run(RDR_DF_SAM_CHANGE_KUC_ENTRY, {}), Want("?"));
}

}  // namespace
}  // namespace rdr::test
