// The simulated SAM's contact side: answer to reset, PPS and T=1 blocks, byte by byte.
#include <gtest/gtest.h>

#include "rdrsim/sam.h"

namespace samtest {
namespace {

using rdrsim::Bytes;
using rdrsim::SamSettings;
using rdrsim::SimulatedSam;

// An LRC, PCK or TCK is the XOR of the bytes before it, so this function both makes a check byte
// and tests one: with the check byte included, the result is 0.
uint8_t Xor(const Bytes& bytes) {
  uint8_t x = 0;
  for (uint8_t b : bytes) x ^= b;
  return x;
}

Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Builds a T=1 block from NAD 0, PCB, LEN, INF and the LRC. Block(0x00, kGetVersion) gives 00 00
// 05 80 60 00 00 00 E5; Block(0x81, {}) gives 00 81 00 81. LEN is one byte, so an INF over 255
// bytes would wrap it.
Bytes Block(uint8_t pcb, const Bytes& inf) {
  Bytes block = {0x00, pcb, static_cast<uint8_t>(inf.size())};
  block.insert(block.end(), inf.begin(), inf.end());
  block.push_back(Xor(block));
  return block;
}

const Bytes kGetVersion = {0x80, 0x60, 0x00, 0x00, 0x00};

// The speed byte an ATR announces for its specific mode, read as the host reads it: TA1 when
// TD1 names T=1 and TA2 is there with bit 0x10 clear; 0 otherwise.
uint8_t AnnouncedSpeed(const Bytes& atr) {
  // Needs at least TS and T0, and TS must be one of the two convention bytes.
  if (atr.size() < 2 || (atr[0] != 0x3B && atr[0] != 0x3F)) return 0;
  size_t at = 2;
  // T0's high nibble says which of TA1, TB1, TC1 and TD1 follow. The walk below handles one such
  // group per pass: 3B 90 84 11 01 yields TA1 84, TD1 11 (T=1, TA2 follows) and TA2 01, so the
  // result is 0x84.
  uint8_t nibble = atr[1] >> 4;
  // -1 means absent, which a byte value can't express: an ATR without TA2 must give 0, while a TA2
  // of 0x00 counts.
  int ta1 = -1, ta2 = -1, td1Protocol = -1;
  for (int group = 1; at <= atr.size(); ++group) {
    // TA, TB and TC come in this order. TD, bit 0x8, is sent last in its group and is taken after
    // the loop because its high nibble describes the next group.
    for (uint8_t bit : {0x1, 0x2, 0x4}) {
      if ((nibble & bit) == 0) continue;
      // A byte that was announced but cut off voids the whole ATR.
      if (at >= atr.size()) return 0;
      if (bit == 0x1 && group == 1) ta1 = atr[at];
      if (bit == 0x1 && group == 2) ta2 = atr[at];
      ++at;
    }
    if ((nibble & 0x8) == 0 || at >= atr.size()) break;
    if (group == 1) td1Protocol = atr[at] & 0x0F;
    nibble = atr[at++] >> 4;
  }
  if (td1Protocol == 1 && ta1 >= 0 && ta2 >= 0 && (ta2 & 0x10) == 0) {
    return static_cast<uint8_t>(ta1);
  }
  return 0;
}

TEST(SamAtr, KindsAnnounceTheirSpeedAndCarryAValidCheckByte) {
  struct Case {
    SamSettings::AtrKind kind;
    uint8_t ta1;
    uint8_t speed;
  };
  for (const Case& c : {Case{SamSettings::AtrKind::kSpecific84, 0x84, 0x84},
                        Case{SamSettings::AtrKind::kSpecific86, 0x86, 0x86},
                        Case{SamSettings::AtrKind::kNone96, 0x96, 0x00}}) {
    SimulatedSam sam({c.kind, false});
    const Bytes atr = sam.PowerOn();
    // Fatal on failure, since the next lines index into the ATR.
    ASSERT_GE(atr.size(), 5u);
    EXPECT_EQ(atr[0], 0x3B);
    EXPECT_EQ(atr[1] & 0x10, 0x10) << "TA1 announced";
    EXPECT_EQ(atr[2], c.ta1);
    EXPECT_EQ(AnnouncedSpeed(atr), c.speed);
    // TS is left out because TCK covers the bytes from T0 on.
    EXPECT_EQ(Xor(Bytes(atr.begin() + 1, atr.end())), 0) << "TCK";
    // TS T0, the interface bytes, the historical bytes T0 counts, TCK.
    EXPECT_EQ(atr.size(), 2u + (c.speed != 0 ? 6u : 5u) + (atr[1] & 0x0F) + 1u);
  }
}

TEST(SamPps, EchoedOrRefusedOnlyRightAfterTheAtr) {
  const Bytes request = {0xFF, 0x11, 0x84, 0x6A};  // check byte 0x84 ^ 0xEE
  SimulatedSam echoing({SamSettings::AtrKind::kNone96, false});
  SimulatedSam refusing({SamSettings::AtrKind::kNone96, true});
  // Must run before PowerOn: an unpowered SAM answers nothing, not even a refusal.
  EXPECT_TRUE(echoing.Transmit(request).empty()) << "unpowered";
  echoing.PowerOn();
  refusing.PowerOn();
  EXPECT_EQ(echoing.Transmit(request), request);
  // The refusal is a PPS answer without the speed byte: FF 01 and its check byte FF ^ 01 = FE.
  EXPECT_EQ(refusing.Transmit(request), (Bytes{0xFF, 0x01, 0xFE}));
  // The first PPS used up the one chance after the ATR, so even a correct request now meets
  // silence.
  EXPECT_TRUE(echoing.OnPps(request).empty()) << "a second PPS";

  // In order: wrong check byte, check byte missing, T=0 asked for with a correct check byte (FF ^
  // 10 ^ 84 = 6B), and a wrong first byte. Each needs a newly activated SAM, or it would be
  // refused just for coming late.
  for (const Bytes& bad : {Bytes{0xFF, 0x11, 0x84, 0x6B}, Bytes{0xFF, 0x11, 0x84},
                           Bytes{0xFF, 0x10, 0x84, 0x6B}, Bytes{0xFE, 0x11, 0x84, 0x6A}}) {
    SimulatedSam sam;
    sam.PowerOn();
    EXPECT_TRUE(sam.OnPps(bad).empty());
  }

  SimulatedSam afterBlock;
  afterBlock.PowerOn();
  // An I-block closes the PPS window just as a PPS does.
  afterBlock.Transmit(Block(0x00, kGetVersion));
  EXPECT_TRUE(afterBlock.OnPps(request).empty());
}

TEST(SamT1, AnswersIBlocksWithAlternatingSequenceAndValidLrc) {
  SimulatedSam sam;
  sam.PowerOn();
  // Bit 0x40 of an I-block's PCB is the sequence number N(S), so the host sends 0, 1, 0.
  for (uint8_t pcb : {0x00, 0x40, 0x00}) {
    const Bytes answer = sam.Transmit(Block(pcb, kGetVersion));
    ASSERT_GE(answer.size(), 6u);
    EXPECT_EQ(answer[0], 0x00);
    EXPECT_EQ(answer[1], pcb) << "the SAM's own N(S) follows the same rhythm";
    // LEN counts INF alone, without NAD, PCB, LEN and LRC, hence 4 less than the block.
    EXPECT_EQ(answer[2], answer.size() - 4);
    EXPECT_EQ(Xor(answer), 0);
    // The status word 90 00 ends INF, just ahead of the LRC.
    EXPECT_EQ(answer[answer.size() - 3], 0x90);
    EXPECT_EQ(answer[answer.size() - 2], 0x00);
  }
  // The library's command 80 60 00 00 00 in slot 2, LRC as sent.
  const Bytes slot2 = sam.Transmit({0x00, 0x40, 0x05, 0x82, 0x60, 0x00, 0x00, 0x00, 0xA7});
  ASSERT_GE(slot2.size(), 6u);
  EXPECT_EQ(slot2[slot2.size() - 3], 0x90);
  // A new activation restarts both sequences at 0.
  sam.PowerOn();
  EXPECT_EQ(sam.Transmit(Block(0x00, kGetVersion))[1], 0x00);
}

TEST(SamT1, FaultyBlocksGetAnRBlockNamingTheExpectedSequence) {
  Bytes badLrc = Block(0x00, kGetVersion);
  // One flipped bit spoils the LRC and leaves the framing intact.
  badLrc.back() ^= 0x01;
  Bytes shortLen = Block(0x00, kGetVersion);
  // LEN still says 5, so the block should have 9 bytes but has 8.
  shortLen.pop_back();
  struct Case {
    const char* what;
    Bytes block;
    uint8_t pcb;
  };
  // PCB 0x81 is the R-block for a block damaged in transit, 0x82 for one that arrived whole but
  // can't be accepted. Bit 0x10 would carry N(R); it is clear here because a newly activated SAM
  // expects sequence 0.
  const Case cases[] = {
      {"wrong LRC", badLrc, 0x81},
      {"LEN disagrees", shortLen, 0x81},
      {"three bytes", Bytes{0x00, 0x00, 0x00}, 0x81},
      {"empty", Bytes{}, 0x81},
      {"wrong N(S)", Block(0x40, kGetVersion), 0x82},
      {"host chaining", Block(0x20, kGetVersion), 0x82},
      {"NAD not 0",
       [] {
         Bytes b = Block(0x00, kGetVersion);
         b[0] = 0x12;
         // The LRC is changed by the same value as the NAD, so it stays correct and the NAD is the
         // only fault.
         b.back() ^= 0x12;
         return b;
       }(),
       0x82},
      {"unknown S-block", Block(0xC3, {0x01}), 0x82},
  };
  for (const Case& c : cases) {
    // A new SAM for each row keeps the expected sequence at 0, whatever the row before did.
    SimulatedSam sam;
    sam.PowerOn();
    EXPECT_EQ(sam.OnBlock(c.block), Block(c.pcb, {})) << c.what;
    // Nothing was consumed: the next good block still carries N(S) 0.
    const Bytes next = sam.OnBlock(Block(0x00, kGetVersion));
    ASSERT_GE(next.size(), 6u) << c.what;
    EXPECT_EQ(next[1], 0x00) << c.what;
  }
  SimulatedSam sam;
  sam.PowerOn();
  sam.OnBlock(Block(0x00, kGetVersion));
  // One accepted block moved the expected sequence to 1, so the same fault now gives 0x81 | 0x10 =
  // 0x91.
  EXPECT_EQ(sam.OnBlock(badLrc), Block(0x91, {})) << "N(R) 1 after one block";
}

TEST(SamT1, RBlockRepeatsTheLastAnswer) {
  SimulatedSam sam;
  sam.PowerOn();
  const Bytes answer = sam.OnBlock(Block(0x00, kGetVersion));
  // Comparing the whole block means that N(S) must be repeated too; a new answer with the next
  // sequence number would fail.
  EXPECT_EQ(sam.OnBlock(Block(0x90, {})), answer);
}

TEST(SamT1, SBlocks) {
  SimulatedSam sam;
  sam.PowerOn();
  const Bytes ifsRequest = {0x00, 0xC1, 0x01, 0xFE, 0x3E};
  // The response is the request with bit 0x20 set in the PCB and the same size in INF; the LRC
  // moves from 3E to 1E accordingly.
  EXPECT_EQ(sam.Transmit(ifsRequest), (Bytes{0x00, 0xE1, 0x01, 0xFE, 0x1E}));
  EXPECT_EQ(sam.OnBlock(Block(0xC1, {0x20})), Block(0xE1, {0x20}));
  // A size must lie between 1 and 254. The values on either side, and a request without a size,
  // get an R-block instead of an echo.
  EXPECT_EQ(sam.OnBlock(Block(0xC1, {0x00})), Block(0x82, {})) << "IFSD 0";
  EXPECT_EQ(sam.OnBlock(Block(0xC1, {0xFF})), Block(0x82, {})) << "IFSD 255";
  EXPECT_EQ(sam.OnBlock(Block(0xC1, {})), Block(0x82, {}));
  // S-blocks leave the sequence alone; RESYNCH starts it over.
  EXPECT_EQ(sam.OnBlock(Block(0x00, kGetVersion))[1], 0x00);
  EXPECT_EQ(sam.OnBlock(Block(0xC0, {})), Block(0xE0, {}));
  // Shows that RESYNCH took effect: with the sequence still at 1, this block would be refused with
  // 0x92.
  EXPECT_EQ(sam.OnBlock(Block(0x00, kGetVersion))[1], 0x00);
}

TEST(SamT1, SilentWhileUnpowered) {
  SimulatedSam sam;
  EXPECT_FALSE(sam.Powered());
  EXPECT_TRUE(sam.OnBlock(Block(0x00, kGetVersion)).empty());
  sam.PowerOn();
  EXPECT_TRUE(sam.Powered());
  sam.PowerOff();
  EXPECT_TRUE(sam.Transmit(Block(0x00, kGetVersion)).empty());
}

TEST(SamT1, SurvivesArbitraryBytes) {
  SimulatedSam sam;
  sam.PowerOn();
  // The fixed seed gives the same bytes on each run, so a failure can be repeated.
  uint32_t state = 12345;
  for (int round = 0; round < 2000; ++round) {
    Bytes junk(state % 300);
    for (uint8_t& b : junk) {
      state = state * 1103515245u + 12345u;
      // The low bits of such a generator repeat after short periods, so a higher byte is taken.
      b = static_cast<uint8_t>(state >> 16);
    }
    if (round % 2 == 0 && junk.size() >= 3) {
      // Well-framed hostile APDUs reach the command processor.
      junk[0] = 0x00;
      junk[1] = 0x00;
      junk.resize(std::min<size_t>(junk.size(), 200));
      // The LRC is not appended yet, so INF is the size less 3. The cut to 200 bytes keeps LEN at
      // 197 or below, within one byte.
      junk[2] = static_cast<uint8_t>(junk.size() - 3);
      // Forces the class byte to 80..83, whose low two bits name a slot.
      if (junk.size() > 3) junk[3] = static_cast<uint8_t>(0x80 | (junk[3] & 3));
      junk.push_back(Xor(junk));
      // Activation sets the expected sequence back to 0, which the PCB of 0x00 needs to be
      // accepted.
      sam.PowerOn();
    }
    const Bytes answer = sam.Transmit(junk);
    if (!answer.empty()) {
      EXPECT_EQ(Xor(answer), 0);
    }
  }
}

// The library's operation 0 as the slot sees it: activation, the repeated activation, PPS and
// the IFS request, for each ATR kind and the two speeds the library asks for.
TEST(SamSlot, ActivationSequencesOfTheLibrary) {
  using rdrsim::SamSlotCommand;
  using rdrsim::SlotAnswer;
  const Bytes activate = {0x00, 0x09, 0x10, 0x11};
  const Bytes deactivateAgain = {0x00, 0x02, 0x00, 0x00};
  // The first byte counts the bytes after the four-byte header, the second is the control: 08
  // passes them to the SAM, 09 activates, 02 deactivates. Here 05 covers the IFS request 00 C1 01
  // FE 3E.
  const Bytes ifs = {0x05, 0x08, 0x10, 0x84, 0x00, 0xC1, 0x01, 0xFE, 0x3E};
  struct Case {
    SamSettings::AtrKind kind;
    bool refuse;
    uint8_t speed;
    bool ppsOk;
  };
  const Case cases[] = {
      {SamSettings::AtrKind::kSpecific84, false, 0x84, true},
      {SamSettings::AtrKind::kSpecific86, false, 0x86, true},
      {SamSettings::AtrKind::kSpecific86, false, 0x84, true},
      {SamSettings::AtrKind::kNone96, false, 0x84, true},
      {SamSettings::AtrKind::kNone96, true, 0x86, false},
  };
  for (const Case& c : cases) {
    SimulatedSam sam({c.kind, c.refuse});
    SlotAnswer atr = SamSlotCommand(&sam, activate);
    ASSERT_EQ(atr.kind, SlotAnswer::Kind::kSamBytes);
    // A SAM that already announces the wanted speed goes straight to the IFS request. The others,
    // such as kSpecific86 asked for 0x84, are activated again and sent FF 11 84 6A.
    if (AnnouncedSpeed(atr.bytes) != c.speed) {
      EXPECT_EQ(SamSlotCommand(&sam, deactivateAgain).kind, SlotAnswer::Kind::kOk);
      atr = SamSlotCommand(&sam, activate);
      ASSERT_EQ(atr.kind, SlotAnswer::Kind::kSamBytes);
      const Bytes pps = {0xFF, 0x11, c.speed, static_cast<uint8_t>(c.speed ^ 0xEE)};
      const SlotAnswer echo = SamSlotCommand(&sam, Bytes{0x04, 0x08, 0x10, 0x11} + pps);
      ASSERT_EQ(echo.kind, SlotAnswer::Kind::kSamBytes);
      // A refusal also arrives as kSamBytes, so only comparing it with the request tells the two
      // apart.
      EXPECT_EQ(echo.bytes == pps, c.ppsOk);
      if (!c.ppsOk) continue;
    }
    const SlotAnswer answer = SamSlotCommand(&sam, ifs);
    ASSERT_EQ(answer.kind, SlotAnswer::Kind::kSamBytes);
    EXPECT_EQ(answer.bytes, (Bytes{0x00, 0xE1, 0x01, 0xFE, 0x1E}));
  }
}

TEST(SamSlot, FailureLetters) {
  using rdrsim::SamSlotCommand;
  using rdrsim::SlotAnswer;
  // Shared by the rows below, so their order matters: the block row needs the SAM unpowered, the
  // marker activation powers it for the PPS row, and the marker deactivation leaves it off for the
  // last check.
  SimulatedSam sam;
  const Bytes block = Bytes{0x09, 0x08, 0x10, 0x84} + Block(0x00, kGetVersion);
  struct Case {
    const char* what;
    SimulatedSam* slot;
    Bytes data;
    SlotAnswer::Kind kind;
    char letter;
  };
  const Case cases[] = {
      {"no SAM, activation", nullptr, {0x00, 0x09, 0x10, 0x11}, SlotAnswer::Kind::kFailure, 'N'},
      {"no SAM, block", nullptr, block, SlotAnswer::Kind::kFailure, 'N'},
      {"no SAM, deactivation", nullptr, {0x00, 0x02, 0x10, 0x11}, SlotAnswer::Kind::kOk, 0},
      {"unpowered SAM, block", &sam, block, SlotAnswer::Kind::kFailure, 'N'},
      {"count too big", &sam, {0x01, 0x09, 0x10, 0x11}, SlotAnswer::Kind::kFailure, 'C'},
      {"header cut", &sam, {0x00, 0x09, 0x10}, SlotAnswer::Kind::kFailure, 'C'},
      {"unknown control", &sam, {0x00, 0x07, 0x10, 0x11}, SlotAnswer::Kind::kFailure, 'C'},
      {"marker activation", &sam, {0x00, 0x21, 0x00, 0x00}, SlotAnswer::Kind::kSamBytes, 0},
      {"malformed PPS",
       &sam,
       {0x03, 0x08, 0x10, 0x11, 0xFF, 0x11, 0x84},
       SlotAnswer::Kind::kFailure,
       'F'},
      {"marker deactivation", &sam, {0x00, 0x22, 0x00, 0x00}, SlotAnswer::Kind::kOk, 0},
  };
  for (const Case& c : cases) {
    const SlotAnswer answer = rdrsim::SamSlotCommand(c.slot, c.data);
    EXPECT_EQ(answer.kind, c.kind) << c.what;
    EXPECT_EQ(answer.letter, c.letter) << c.what;
    // Bytes come with kSamBytes only; failures carry just their letter.
    EXPECT_EQ(answer.bytes.empty(), c.kind != SlotAnswer::Kind::kSamBytes) << c.what;
  }
  EXPECT_FALSE(sam.Powered());
}

}  // namespace
}  // namespace samtest
