// Operation 0: SAM activation and deactivation, speed negotiation and the block size.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>

#include "sam_fixture.h"

namespace rdr::test {
namespace {

// Specific mode of T=1 at TA1, and ATRs that announce no speed.
const Bytes kAtrSpecific84 = HexBytes("3B 95 84 91 81 31 FE 45 01 02 03 04 05");
const Bytes kAtrSpecific86 = HexBytes("3B 95 86 91 81 31 FE 45 01 02 03 04 05");
const Bytes kAtrSpecific96 = HexBytes("3B 95 96 91 81 31 FE 45 01 02 03 04 05");
// T0 0x95 announces TA1 and TD1. With TD1 at 0x81 instead of 0x91 no TA2 follows, so TA1 is only
// an offer and the speed still has to be requested.
const Bytes kAtrNegotiable96 = HexBytes("3B 95 96 81 31 FE 45 01 02 03 04 05");
const Bytes kAtrNegotiable18 = HexBytes("3B 95 18 81 31 FE 45 01 02 03 04 05");
const Bytes kAtrShort = HexBytes("3B 00");

const Bytes kActivate = HexBytes("00 09 10 11");
const Bytes kDeactivate = HexBytes("00 02 10 11");
const Bytes kDeactivateBeforeRetry = HexBytes("00 02 00 00");
const Bytes kMarkerActivate = HexBytes("00 21 00 00");
const Bytes kMarkerDeactivate = HexBytes("00 22 00 00");
// A T=1 block carrying the value 0xFE (254). Its last byte is the XOR of the others: 00 ^ E1 ^ 01
// ^ FE = 1E.
const Bytes kIfsResponse = HexBytes("00 E1 01 FE 1E");

// Four header bytes, then the four PPS bytes that the first byte counts. The check byte needs only
// speed ^ 0xEE, because FF ^ 11 is EE. The fourth header byte stays 0x11 whatever speed is
// requested, since the new speed is not in force until the SAM has agreed.
Bytes Pps(uint8_t speed) {
  return {0x04, 0x08, 0x10, 0x11, 0xFF, 0x11, speed, static_cast<uint8_t>(speed ^ 0xEE)};
}
// Here the fourth header byte is the agreed speed, unlike in Pps, so a comparison with this
// command also proves which speed the library uses after negotiation. The block's check byte is 00
// ^ C1 ^ 01 ^ FE = 3E.
Bytes IfsRequest(uint8_t speed) {
  return {0x05, 0x08, 0x10, speed, 0x00, 0xC1, 0x01, 0xFE, 0x3E};
}
// The SAM accepts a speed by repeating the request, so the reply is Pps without its four header
// bytes: FF 11 84 6A for 0x84.
Reply PpsEcho(uint8_t speed) {
  const Bytes pps = Pps(speed);
  return RawReply(Bytes(pps.begin() + 4, pps.end()));
}

class ActivationTest : public SamTest {
 protected:
  void SetVersion(const char* text) {
    std::strncpy(reader->versionText, text, sizeof reader->versionText - 1);
  }
  // Insists on "e" for each logged command, so a card frame sent during activation fails the test
  // even if its bytes happen to match.
  std::vector<Bytes> Commands() const {
    std::vector<Bytes> commands;
    for (const SentCommand& sent : reader->sent) {
      EXPECT_EQ(sent.command, "e");
      commands.push_back(sent.bytes);
    }
    return commands;
  }
};
RDR_BOTH_PROTOCOLS(ActivationTest);

TEST_P(ActivationTest, ModeZeroOrAboveThreePowersTheSlotDown) {
  for (uint8_t mode : {0, 4, 5, 0xFF}) {
    reader->sent.clear();
    // Starts from an active mode, so the 0 expected below can only come from the call. The answer
    // is "00" for the out-of-range modes too, not the mode that was asked for.
    desfireState.samMode[0] = 2;
    Script({RawReply({0x00})});
    EXPECT_EQ(Run(RDR_DF_ACTIVATE_SAM, {mode}), Want("00")) << int{mode};
    EXPECT_EQ(Commands(), std::vector<Bytes>{kDeactivate});
    EXPECT_EQ(desfireState.samMode[0], 0);
  }
}

TEST_P(ActivationTest, AtrAtTheNegotiatedSpeedGoesStraightToTheBlockSize) {
  struct Case {
    const char* version;
    Bytes atr;
    uint8_t speed;
  } cases[] = {
      {"Polyband 1.07", kAtrSpecific86, 0x86},
      {"POLYBAND 1.10", kAtrSpecific86, 0x86},
      {"Polyband 2.00", kAtrSpecific84, 0x84},
      {"Brio 2.0", kAtrSpecific84, 0x84},
      {"", kAtrSpecific84, 0x84},
  };
  // The wanted speed follows from the version text: 0x86 when it begins with "Polyband 1" in
  // either case, otherwise 0x84, also for an empty text. As the ATR already runs at that speed,
  // neither a PPS nor a second activation may appear.
  for (const Case& c : cases) {
    for (uint8_t mode : {1, 2, 3}) {
      reader->sent.clear();
      SetVersion(c.version);
      // A leftover sequence bit must be cleared by activation, because the SAM's own T=1 numbering
      // starts again at 0 after power-up.
      desfireState.t1Sequence[0] = 0x40;
      Script({RawReply(c.atr), RawReply(kIfsResponse)});
      EXPECT_EQ(Run(RDR_DF_ACTIVATE_SAM, {mode}), Want(HexText({mode}))) << c.version;
      EXPECT_EQ(Commands(), (std::vector<Bytes>{kActivate, IfsRequest(c.speed)})) << c.version;
      EXPECT_EQ(desfireState.samSpeed, c.speed);
      EXPECT_EQ(desfireState.samMode[0], mode);
      EXPECT_EQ(desfireState.t1Sequence[0], 0x00);
    }
  }
}

TEST_P(ActivationTest, SpeedIsAskedForWithPps) {
  struct Case {
    Bytes atr;
    bool freshActivation;  // the first ATR looked wrong
  } cases[] = {
      {kAtrNegotiable96, true},   // TA1 0x96: clock conversion other than 1
      {kAtrShort, true},          // too short to be trusted
      {kAtrSpecific96, true},     // specific mode, at another speed
      {kAtrNegotiable18, false},  // TA1 0x18 is fine, but announces no specific mode
  };
  for (const Case& c : cases) {
    reader->sent.clear();
    std::vector<Bytes> expected = {kActivate};
    // A doubtful first ATR costs one power cycle. The same ATR comes back the second time and is
    // then accepted as a reason for PPS, so the retry happens once and does not loop.
    if (c.freshActivation) {
      Script({RawReply(c.atr), RawReply({0x00})});
      expected.push_back(kDeactivateBeforeRetry);
      expected.push_back(kActivate);
    }
    Script({RawReply(c.atr), PpsEcho(0x84), RawReply(kIfsResponse)});
    expected.push_back(Pps(0x84));
    expected.push_back(IfsRequest(0x84));
    EXPECT_EQ(Run(RDR_DF_ACTIVATE_SAM, {0x01}), Want("01")) << HexText(c.atr);
    EXPECT_EQ(Commands(), expected) << HexText(c.atr);
    EXPECT_EQ(Pps(0x84).back(), 0x6A);
  }
}

TEST_P(ActivationTest, SpeedOverrideReplacesTheNegotiatedOne) {
  // The override outlives the call that sets it and governs both activations below. With 0x96
  // wanted, the ATR that forced a retry in the previous test now matches at once.
  ASSERT_EQ(Run(RDR_DF_SAM_SPEED, {0x96}), Want("96"));
  Script({RawReply(kAtrSpecific96), RawReply(kIfsResponse)});
  EXPECT_EQ(Run(RDR_DF_ACTIVATE_SAM, {0x01}), Want("01"));
  EXPECT_EQ(Commands(), (std::vector<Bytes>{kActivate, IfsRequest(0x96)}));
  EXPECT_EQ(desfireState.samSpeed, 0x96);

  reader->sent.clear();
  Script({RawReply(kAtrNegotiable18), PpsEcho(0x96), RawReply(kIfsResponse)});
  EXPECT_EQ(Run(RDR_DF_ACTIVATE_SAM, {0x03}), Want("03"));
  EXPECT_EQ(Commands(), (std::vector<Bytes>{kActivate, Pps(0x96), IfsRequest(0x96)}));
}

TEST_P(ActivationTest, MarkerReaderGetsItsOwnCommandsInAnyCase) {
  for (const char* version : {"Cobalt 1.0 VANTA", "vanta", "Polyband 1.2 VaNtA"}) {
    reader->sent.clear();
    SetVersion(version);
    // The marker changes the activate and deactivate commands but not the choice of speed, so a
    // text with both traits expects 0x86 together with the marker commands.
    const bool polyband = std::strncmp(version, "Polyband 1", 10) == 0;
    Script({RawReply(polyband ? kAtrSpecific86 : kAtrSpecific84), RawReply(kIfsResponse),
            RawReply({0x00})});
    EXPECT_EQ(Run(RDR_DF_ACTIVATE_SAM, {0x01}), Want("01")) << version;
    EXPECT_EQ(Run(RDR_DF_ACTIVATE_SAM, {0x00}), Want("00")) << version;
    EXPECT_EQ(Commands(), (std::vector<Bytes>{kMarkerActivate, IfsRequest(polyband ? 0x86 : 0x84),
                                              kMarkerDeactivate}))
        << version;
    std::string lower = version;
    for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    EXPECT_STREQ(reader->versionText, lower.c_str());
  }
}

TEST_P(ActivationTest, VersionTextIsLowerCaseAfterEveryCall) {
  SetVersion("Polyband 1.07 TEST");
  // Two input bytes are one too many. The refusal sends nothing, yet the text is already in lower
  // case, so the conversion does not depend on a valid request.
  EXPECT_EQ(Run(RDR_DF_ACTIVATE_SAM, {0x01, 0x02}), Want("?"));
  EXPECT_STREQ(reader->versionText, "polyband 1.07 test");
  EXPECT_EQ(reader->sent.size(), 0u);
}

// A letter from the reader in place of the ATR gives "00" and mode 0. Silence gives "T" with the
// mode already stored. A PPS answer that is not the exact echo gives "F" and mode 0, even FF 11 86
// 68, whose check byte is right. A block size answer of the wrong length gives "?", one with wrong
// content "F", and both keep mode 1.
TEST_P(ActivationTest, FailuresOfTheSamAndTheReader) {
  struct Case {
    std::vector<Reply> replies;
    std::string result;
    uint8_t samMode;
  } cases[] = {
      {{ReaderLetter('C')}, "00", 0},
      {{ReaderLetter('F')}, "00", 0},
      {{ReaderLetter('N')}, "00", 0},
      {{RawReply({})}, "T", 1},
      {{RawReply(kAtrNegotiable18), RawReply({})}, "T", 1},
      {{RawReply(kAtrNegotiable18), RawReply(HexBytes("FF 11 86 68"))}, "F", 0},
      {{RawReply(kAtrNegotiable18), RawReply(HexBytes("FF 11 84"))}, "F", 0},
      {{RawReply(kAtrNegotiable96), RawReply({})}, "T", 1},
      {{RawReply(kAtrSpecific84), RawReply(HexBytes("00 E1 01 FE"))}, "?", 1},
      {{RawReply(kAtrSpecific84), RawReply(HexBytes("00 E1 01 FE 1E 00"))}, "?", 1},
      {{RawReply(kAtrSpecific84), RawReply(HexBytes("00 E2 01 FE 1D"))}, "F", 1},
      {{RawReply(kAtrSpecific84), RawReply(HexBytes("00 E1 01 FE 1F"))}, "F", 1},
  };
  // The loop does not reset desfireState, so a 0 expected after a case that left 1 shows that the
  // failed PPS cleared the mode.
  for (const Case& c : cases) {
    reader->script.clear();
    for (const Reply& reply : c.replies) reader->script.push_back(reply);
    EXPECT_EQ(Run(RDR_DF_ACTIVATE_SAM, {0x01}), Want(c.result))
        << c.result << " " << c.replies.size();
    EXPECT_EQ(desfireState.samMode[0], c.samMode) << c.result;
  }
}

TEST_P(ActivationTest, FailureLetterInAsciiIsTheFirstCharacter) {
  Reply reply;
  reply.rawText = "N0";
  reply.bytes = {'N', '0'};
  Script({reply});
  // Binary: two bytes are an ATR too short to trust, and the reader then falls silent.
  EXPECT_EQ(Run(RDR_DF_ACTIVATE_SAM, {0x01}), Ascii() ? "00" : Want("T"));
  // ASCII stops at the refused activation. Binary also sends the deactivation before a retry, and
  // silence there ends the call without a second activation.
  EXPECT_EQ(reader->sent.size(), Ascii() ? 1u : 2u);
}

TEST_P(ActivationTest, EmptyBlockSizeAnswersAreRetriedAWhile) {
  // Two empty answers are bridged: one activation and three block size requests make four
  // commands.
  Script({RawReply(kAtrSpecific84), RawReply({}), RawReply({}), RawReply(kIfsResponse)});
  EXPECT_EQ(Run(RDR_DF_ACTIVATE_SAM, {0x02}), Want("02"));
  EXPECT_EQ(reader->sent.size(), 4u);

  reader->sent.clear();
  Script({RawReply(kAtrSpecific84)});
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(Run(RDR_DF_ACTIVATE_SAM, {0x02}), Want("T"));
  const auto elapsed = std::chrono::steady_clock::now() - start;
  // With no answer at all the request goes out five times before "T". The mode stays 2 afterwards,
  // so a caller cannot take a stored mode as proof of success.
  EXPECT_EQ(reader->sent.size(), 1u + 5u);
  EXPECT_LT(elapsed, std::chrono::seconds(5));
  EXPECT_EQ(desfireState.samMode[0], 2);
}

TEST_P(ActivationTest, SessionOfTheSlotSpeaksAtTheNegotiatedSpeed) {
  desfireState.slot = 3;
  // Slot 3 gets its own stale sequence bit. The PCB of 0x00 below shows that activation resets the
  // entry of the selected slot, not just entry 0.
  desfireState.t1Sequence[3] = 0x40;
  Script({RawReply(kAtrSpecific84), RawReply(kIfsResponse), SamReply(HexBytes("9000"))});
  ASSERT_EQ(Run(RDR_DF_ACTIVATE_SAM, {0x01}), Want("01"));
  EXPECT_EQ(desfireState.samMode[3], 1);
  EXPECT_EQ(desfireState.samMode[0], 0);
  EXPECT_EQ(Run(RDR_DF_SAM_GET_VERSION), Want("9000"));
  const SamCommand command = SamSent(2);
  EXPECT_EQ(command.speed, 0x84);
  EXPECT_EQ(ParseT1Block(command.bytes).pcb, 0x00);
  // The slot travels in the low bits of the class byte: 0x80 with slot 3 gives 0x83.
  EXPECT_EQ(ApduSent(2)[0], 0x83);
}

}  // namespace
}  // namespace rdr::test
