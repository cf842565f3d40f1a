// Faults on the line and from the card, one row each: what the host gets back, that the call
// ends within its time-out, and that the next exchange works again. Plain exchanges, DESFire
// operations and SAM commands, in both wire protocols.
#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "sam_fixture.h"

namespace rdrtest {
namespace {

using rdrsim::Bytes;
using rdrsim::Fault;
using rdrsim::Protocol;
using Clock = std::chrono::steady_clock;

enum class Target {
  kExchange,      // RDR_SendCommandGetData with a scripted command
  kDesfire,       // a plain read of the demo's standard file
  kDesfireSafe,   // a MACed read, then an enciphered value (host session with key 1)
  kSam,           // SAM commands after activation
  kDesfireWrite,  // a write the card refuses (no authentication), then a plain read
};

enum class Injury {
  kDrop,            // no answer
  kCorruptBcc,      // binary: the check byte flipped
  kCorruptEtx,      // binary: the end byte wrong
  kCorruptAddress,  // binary: an address other than the host's
  kLongLength,      // binary: LEN beyond the bytes that follow
  kShortLength,     // binary: LEN short of them; the rest trails after the frame
  kUnterminated,    // ascii: the line never ends with CR LF
  kOverlongLine,    // ascii: a line beyond what any answer may hold
  kSplit,           // in pieces, pauses shorter than the gap allowed between bytes
  kSplitStalled,    // in pieces, pauses longer than that gap
  kLate,            // the answer comes after the time-out and sits in the port
  kStray,           // bytes before the answer
  kHangUp,          // the line closes instead of the answer
  kHangUpMidway,    // the line closes after the first part of the answer
  kCardCorrupt,     // the card's answer altered inside an intact reader frame
  // Sent while the host is idle, after a clean exchange and before the next command:
  kIdleStrayByte,  // one byte
  kIdleAnswer,     // a whole answer in the protocol's form, one the card or reader never gave
  // A card's "done" that carries the other block number than the host's frame, just before the
  // card's own answer:
  kOtherBlockFirst,
};

// Marks a row whose faulted call still gets the good answer, and one that gets the first
// 1024 characters of an overlong line.
constexpr char kGood[] = "=";
constexpr char kLineCut[] = "1024";
constexpr size_t kLineMax = 1024;

struct FaultCase {
  const char* name;
  Target target;
  Protocol protocol;
  Injury injury;
  const char* result;
};

void PrintTo(const FaultCase& c, std::ostream* os) {
  *os << c.name;
}

constexpr int32_t kTimeoutMs = kDesfireTimeoutMs;
constexpr int kLateMs = kTimeoutMs + 150;
constexpr int kStallMs = 120;
constexpr int kSettleMs = 50;  // beyond the 50 ms the receivers wait between bytes
// No call may hold the host much beyond its time-out, however the reader misbehaves. Generous,
// so that it holds under valgrind as well.
constexpr auto kHangBound = std::chrono::milliseconds(3000);

Bytes Text(const std::string& text) {
  return Bytes(text.begin(), text.end());
}

// A binary answer frame, then damaged as the row says.
Bytes Frame(const Bytes& payload, Injury injury) {
  uint8_t address = 0x00;
  uint8_t len = static_cast<uint8_t>(payload.size());
  if (injury == Injury::kCorruptAddress) address = 0x05;
  if (injury == Injury::kLongLength) len = static_cast<uint8_t>(len + 4);
  if (injury == Injury::kShortLength) len = static_cast<uint8_t>(len - 2);
  // Sized up front: GCC 12 misreads a vector grown from an initialiser list.
  Bytes frame(payload.size() + 5);
  frame[0] = 0x02;
  frame[1] = address;
  frame[2] = len;
  uint8_t bcc = address ^ len;
  for (size_t i = 0; i < payload.size(); ++i) {
    frame[3 + i] = payload[i];
    bcc ^= payload[i];
  }
  frame[payload.size() + 3] = bcc;
  frame[payload.size() + 4] = injury == Injury::kCorruptEtx ? 0x04 : 0x03;
  return frame;
}

class FaultInjection : public SamRig, public ::testing::WithParamInterface<FaultCase> {
 protected:
  void SetUp() override {
    StartSam(GetParam().protocol);
    if (HasFatalFailure()) return;
    card_ = std::make_shared<CorruptingCard>(app_);
    sim_->SetCardApplication(card_);
    sim_->Script(Text("q"), Binary() ? Text("OK-Q") : Text("OK-Q\r\n"));
    sim_->Script(Text("r"), Binary() ? Text("OK-R") : Text("OK-R\r\n"));
    PrepareTarget();
  }

  void PrepareTarget() {
    switch (GetParam().target) {
      case Target::kExchange:
        break;
      case Target::kDesfire:
        ASSERT_EQ(Run(RDR_DF_SELECT_APPLICATION, kDemoAidHex), "00");
        ASSERT_EQ(Run(RDR_DF_SET_CURRENT_FILE, "010000E1"), "00");
        break;
      case Target::kDesfireSafe:
        ASSERT_EQ(Authenticate(1, rdrsim::kDemoKey1), "00");
        break;
      case Target::kSam:
        ASSERT_EQ(Sam(RDR_DF_ACTIVATE_SAM, "03"), "03");
        break;
      case Target::kDesfireWrite:
        ASSERT_EQ(Run(RDR_DF_SELECT_APPLICATION, kDemoAidHex), "00");
        break;
    }
  }

  // The operation the fault hits, and another one to show the line is in step afterwards.
  std::string First() {
    switch (GetParam().target) {
      case Target::kExchange:
        return Exchange("q");
      case Target::kDesfire:
        return Run(RDR_DF_READ_DATA, Le3(0) + Le3(5));
      case Target::kDesfireSafe:
        if (Run(RDR_DF_SET_CURRENT_FILE, "02010011") != "00") return "file";
        return Run(RDR_DF_READ_DATA, Le3(0) + Le3(8));
      case Target::kSam:
        return Sam(RDR_DF_SAM_GET_VERSION);
      case Target::kDesfireWrite:
        if (Run(RDR_DF_SET_CURRENT_FILE, "02010011") != "00") return "file";
        return Run(RDR_DF_WRITE_DATA, Le3(0) + Le3(4) + "45564C21");
    }
    return "";
  }
  std::string Second() {
    switch (GetParam().target) {
      case Target::kExchange:
        return Exchange("r");
      case Target::kDesfire:
        return Run(RDR_DF_READ_DATA, Le3(6) + Le3(4));
      case Target::kDesfireSafe:
        if (Run(RDR_DF_SET_CURRENT_FILE, "03030011") != "00") return "file";
        return Run(RDR_DF_GET_VALUE);
      case Target::kSam:
        return Sam(RDR_DF_SAM_GET_KEY_ENTRY, Hex1(kSamCardKey1));
      case Target::kDesfireWrite:
        if (Run(RDR_DF_SET_CURRENT_FILE, "010000E1") != "00") return "file";
        return Run(RDR_DF_READ_DATA, Le3(0) + Le3(5));
    }
    return "";
  }

  // An answer of the right form that nobody asked for: a card's "done" with data of its own
  // (with the card's block number `pcb`), or a reader's text.
  Bytes UnaskedAnswer(uint8_t pcb = 0x03) const {
    const bool card = GetParam().target != Target::kExchange;
    const Bytes payload = card ? Bytes{0x00, pcb, 0x00, 'E', 'V', 'I', 'L'} : Text("EVIL");
    if (Binary()) return Frame(payload, Injury::kDrop);
    if (!card) return Text("EVIL\r\n");
    return Text(HexOf(payload.data(), payload.size()) + "\r\n");
  }

  std::string Exchange(const char* command) {
    uint8_t out[1025] = {};
    RDR_SendCommandGetData(reader_, command, nullptr, out);
    if (!Binary()) return reinterpret_cast<char*>(out);
    return std::string(reinterpret_cast<char*>(out + 1), out[0]);
  }

  // What the reader would have answered, for the rows that send a damaged copy instead.
  Bytes Payload() const {
    switch (GetParam().target) {
      case Target::kExchange:
        return Text("OK-Q");
      case Target::kDesfire:
      case Target::kDesfireSafe:
      case Target::kDesfireWrite:
        return Bytes{0x00, 0x02, 0x00, 'H', 'e', 'l', 'l', 'o'};
      case Target::kSam:
        return Bytes{0x00, 0x00, 0x02, 0x90, 0x00, 0x92};
    }
    return {};
  }

  // The damaged answer that replaces the reader's own, or nothing for the rows that the
  // simulator's faults cover.
  Bytes Replacement(Injury injury) const {
    switch (injury) {
      case Injury::kCorruptEtx:
      case Injury::kCorruptAddress:
      case Injury::kLongLength:
      case Injury::kShortLength:
        return Frame(Payload(), injury);
      case Injury::kUnterminated:
        return Text("OK-Q\r");
      case Injury::kOverlongLine:
        return Bytes(kLineMax + 76, '0');
      default:
        return {};
    }
  }

  // The PCB of the last card frame the reader received: binary "t" LL 0F PCB ..., ascii "t"
  // and the same in hexadecimal.
  uint8_t LastFramePcb() const {
    uint8_t pcb = 0;
    for (const Bytes& command : sim_->Commands()) {
      if (command.size() < 7 || command[0] != 't') continue;
      pcb = Binary() ? command[3]
                     : static_cast<uint8_t>(std::stoi(
                           std::string(command.begin() + 5, command.begin() + 7), nullptr, 16));
    }
    return pcb;
  }

  static Fault Make(Fault::Kind kind, int pieces = 3, int pauseMs = 10) {
    Fault fault;
    fault.kind = kind;
    fault.pieces = pieces;
    fault.pauseMs = pauseMs;
    return fault;
  }

  // Sets the fault up; the returned thread, if any, acts once the reader has the command.
  std::thread Apply(Injury injury) {
    const uint8_t lastPcb = LastFramePcb();
    sim_->ClearReceived();
    switch (injury) {
      case Injury::kDrop:
        sim_->Inject(Make(Fault::Kind::kDrop));
        break;
      case Injury::kCorruptBcc:
        sim_->Inject(Make(Fault::Kind::kCorruptBcc));
        break;
      case Injury::kSplit:
        sim_->Inject(Make(Fault::Kind::kSplit, 4, 15));
        break;
      case Injury::kSplitStalled:
        sim_->Inject(Make(Fault::Kind::kSplit, 2, kStallMs));
        break;
      case Injury::kLate:
        sim_->Inject(Make(Fault::Kind::kDelay, 1, kLateMs));
        break;
      case Injury::kStray: {
        // Binary: noise that is not a start byte; ascii: line ends, which a line may begin with.
        Fault stray = Make(Fault::Kind::kStray);
        stray.bytes = Binary() ? Bytes{0x55, 0xAA, 0x00} : Bytes{'\r', '\n', '\n'};
        sim_->Inject(stray);
        break;
      }
      case Injury::kHangUp:
        sim_->Inject(Make(Fault::Kind::kHangUp));
        break;
      case Injury::kHangUpMidway:
        sim_->Inject(Make(Fault::Kind::kSplit, 2, 10 * kTimeoutMs));
        return std::thread([this] {
          if (!sim_->WaitForCommands(1, 2000)) return;
          std::this_thread::sleep_for(std::chrono::milliseconds(10));
          sim_->Stop();
        });
      case Injury::kCardCorrupt:
        card_->Arm();
        break;
      case Injury::kOtherBlockFirst: {
        // In step, the host's next frame carries the other block number than its last one,
        // so the forged answer takes the last one's.
        Fault stray = Make(Fault::Kind::kStray);
        stray.bytes = UnaskedAnswer(lastPcb);
        sim_->Inject(stray);
        break;
      }
      default: {
        sim_->Inject(Make(Fault::Kind::kDrop));
        return std::thread([this, bytes = Replacement(injury)] {
          if (sim_->WaitForCommands(1, 2000)) sim_->SendRaw(bytes);
        });
      }
    }
    return {};
  }

  // A new port after a hang-up, and the session again.
  void Reconnect() {
    Reopen(kTimeoutMs);
    if (!HasFatalFailure()) PrepareTarget();
  }

  std::shared_ptr<CorruptingCard> card_;
};

TEST_P(FaultInjection, DefinedResultNoHangAndTheNextExchangeWorks) {
  const FaultCase& c = GetParam();
  const std::string firstGood = First();
  const std::string secondGood = Second();
  ASSERT_FALSE(firstGood.empty());
  ASSERT_NE(firstGood, "T");
  ASSERT_NE(secondGood, "T");
  ASSERT_NE(firstGood, secondGood) << "the rows need two answers told apart";

  std::thread actor = Apply(c.injury);
  const Clock::time_point start = Clock::now();
  const std::string faulted = First();
  const Clock::duration took = Clock::now() - start;
  if (actor.joinable()) actor.join();
  std::string expected = c.result;
  if (expected == kGood) expected = firstGood;
  if (expected == kLineCut) expected.assign(kLineMax, '0');
  EXPECT_EQ(faulted, expected);
  EXPECT_LT(took, kHangBound);

  const bool hungUp = c.injury == Injury::kHangUp || c.injury == Injury::kHangUpMidway;
  if (hungUp) {
    // Calls on the dead line end at once, with nothing.
    const Clock::time_point again = Clock::now();
    const std::string dead = Second();
    EXPECT_TRUE(dead.empty() || dead == "T") << dead;
    EXPECT_LT(Clock::now() - again, kHangBound);
    Reconnect();
  }
  // The scenario: whatever the reader still had to send (a late answer, the rest of a damaged
  // one) is in the port before the host sends again.
  const bool late = c.injury == Injury::kLate || c.injury == Injury::kSplitStalled;
  std::this_thread::sleep_until(late ? start + std::chrono::milliseconds(kLateMs + kSettleMs)
                                     : Clock::now() + std::chrono::milliseconds(kSettleMs));
  EXPECT_EQ(Second(), secondGood) << "the next exchange";
  EXPECT_EQ(First(), firstGood) << "and the one after";
}

// Bytes that arrive between two calls are read away before the next command goes out: every
// exchange after them gets its own answer, in both protocols.
class IdleBytes : public FaultInjection {};

TEST_P(IdleBytes, AreNeverTakenForTheNextAnswer) {
  const FaultCase& c = GetParam();
  const std::string firstGood = First();
  const std::string secondGood = Second();
  ASSERT_FALSE(firstGood.empty());
  ASSERT_NE(firstGood, "T");
  ASSERT_NE(firstGood, secondGood) << "the rows need two answers told apart";

  sim_->SendRaw(c.injury == Injury::kIdleStrayByte ? Bytes{Binary() ? uint8_t{0x00} : uint8_t{'Z'}}
                                                   : UnaskedAnswer());
  std::this_thread::sleep_for(std::chrono::milliseconds(kSettleMs));
  for (int round = 0; round < 3; ++round) {
    EXPECT_EQ(First(), firstGood) << "round " << round;
    EXPECT_EQ(Second(), secondGood) << "round " << round;
  }
}

constexpr Protocol kA = Protocol::kAscii;
constexpr Protocol kB = Protocol::kBinary;

// clang-format off
const FaultCase kCases[] = {
    {"ExchangeBinaryDrop",            Target::kExchange,    kB, Injury::kDrop,           ""},
    {"ExchangeBinaryBcc",             Target::kExchange,    kB, Injury::kCorruptBcc,     ""},
    {"ExchangeBinaryEtx",             Target::kExchange,    kB, Injury::kCorruptEtx,     ""},
    {"ExchangeBinaryAddress",         Target::kExchange,    kB, Injury::kCorruptAddress, ""},
    {"ExchangeBinaryLongLength",      Target::kExchange,    kB, Injury::kLongLength,     ""},
    {"ExchangeBinaryShortLength",     Target::kExchange,    kB, Injury::kShortLength,    ""},
    {"ExchangeBinarySplit",           Target::kExchange,    kB, Injury::kSplit,          kGood},
    {"ExchangeBinarySplitStalled",    Target::kExchange,    kB, Injury::kSplitStalled,   ""},
    {"ExchangeBinaryLate",            Target::kExchange,    kB, Injury::kLate,           ""},
    {"ExchangeBinaryStray",           Target::kExchange,    kB, Injury::kStray,          ""},
    {"ExchangeBinaryHangUp",          Target::kExchange,    kB, Injury::kHangUp,         ""},
    {"ExchangeBinaryHangUpMidway",    Target::kExchange,    kB, Injury::kHangUpMidway,   ""},
    {"ExchangeAsciiDrop",             Target::kExchange,    kA, Injury::kDrop,           ""},
    {"ExchangeAsciiUnterminated",     Target::kExchange,    kA, Injury::kUnterminated,   ""},
    {"ExchangeAsciiOverlongLine",     Target::kExchange,    kA, Injury::kOverlongLine,   kLineCut},
    {"ExchangeAsciiSplit",            Target::kExchange,    kA, Injury::kSplit,          kGood},
    {"ExchangeAsciiSplitStalled",     Target::kExchange,    kA, Injury::kSplitStalled,   ""},
    {"ExchangeAsciiLate",             Target::kExchange,    kA, Injury::kLate,           ""},
    {"ExchangeAsciiStray",            Target::kExchange,    kA, Injury::kStray,          kGood},
    {"ExchangeAsciiHangUp",           Target::kExchange,    kA, Injury::kHangUp,         ""},
    {"ExchangeAsciiHangUpMidway",     Target::kExchange,    kA, Injury::kHangUpMidway,   ""},
    {"DesfireBinaryDrop",             Target::kDesfire,     kB, Injury::kDrop,           "T"},
    {"DesfireBinaryBcc",              Target::kDesfire,     kB, Injury::kCorruptBcc,     "T"},
    {"DesfireBinaryEtx",              Target::kDesfire,     kB, Injury::kCorruptEtx,     "T"},
    {"DesfireBinaryAddress",          Target::kDesfire,     kB, Injury::kCorruptAddress, "T"},
    {"DesfireBinaryLongLength",       Target::kDesfire,     kB, Injury::kLongLength,     "T"},
    {"DesfireBinaryShortLength",      Target::kDesfire,     kB, Injury::kShortLength,    "T"},
    {"DesfireBinarySplit",            Target::kDesfire,     kB, Injury::kSplit,          kGood},
    {"DesfireBinarySplitStalled",     Target::kDesfire,     kB, Injury::kSplitStalled,   "T"},
    {"DesfireBinaryLate",             Target::kDesfire,     kB, Injury::kLate,           "T"},
    {"DesfireBinaryStray",            Target::kDesfire,     kB, Injury::kStray,          "T"},
    {"DesfireBinaryHangUp",           Target::kDesfire,     kB, Injury::kHangUp,         "T"},
    {"DesfireBinaryHangUpMidway",     Target::kDesfire,     kB, Injury::kHangUpMidway,   "T"},
    {"DesfireAsciiDrop",              Target::kDesfire,     kA, Injury::kDrop,           "T"},
    {"DesfireAsciiUnterminated",      Target::kDesfire,     kA, Injury::kUnterminated,   "T"},
    {"DesfireAsciiSplit",             Target::kDesfire,     kA, Injury::kSplit,          kGood},
    {"DesfireAsciiSplitStalled",      Target::kDesfire,     kA, Injury::kSplitStalled,   "T"},
    {"DesfireAsciiLate",              Target::kDesfire,     kA, Injury::kLate,           "T"},
    {"DesfireAsciiStray",             Target::kDesfire,     kA, Injury::kStray,          kGood},
    {"DesfireAsciiHangUp",            Target::kDesfire,     kA, Injury::kHangUp,         "T"},
    {"DesfireSafeBinaryCardCorrupt",  Target::kDesfireSafe, kB, Injury::kCardCorrupt,    "C"},
    {"DesfireSafeBinaryBcc",          Target::kDesfireSafe, kB, Injury::kCorruptBcc,     "T"},
    {"DesfireSafeAsciiCardCorrupt",   Target::kDesfireSafe, kA, Injury::kCardCorrupt,    "C"},
    {"DesfireSafeAsciiLate",          Target::kDesfireSafe, kA, Injury::kLate,           "T"},
    {"SamBinaryDrop",                 Target::kSam,         kB, Injury::kDrop,           "T"},
    {"SamBinaryBcc",                  Target::kSam,         kB, Injury::kCorruptBcc,     "T"},
    {"SamBinaryShortLength",          Target::kSam,         kB, Injury::kShortLength,    "T"},
    {"SamBinarySplit",                Target::kSam,         kB, Injury::kSplit,          kGood},
    {"SamBinaryLate",                 Target::kSam,         kB, Injury::kLate,           "T"},
    {"SamBinaryStray",                Target::kSam,         kB, Injury::kStray,          "T"},
    {"SamBinaryHangUp",               Target::kSam,         kB, Injury::kHangUp,         "T"},
    {"SamAsciiDrop",                  Target::kSam,         kA, Injury::kDrop,           "T"},
    {"SamAsciiUnterminated",          Target::kSam,         kA, Injury::kUnterminated,   "T"},
    {"SamAsciiSplitStalled",          Target::kSam,         kA, Injury::kSplitStalled,   "T"},
    {"SamAsciiLate",                  Target::kSam,         kA, Injury::kLate,           "T"},
    {"SamAsciiHangUpMidway",          Target::kSam,         kA, Injury::kHangUpMidway,   "T"},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Rows, FaultInjection, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<FaultCase>& info) {
                           return std::string(info.param.name);
                         });

// clang-format off
const FaultCase kIdleCases[] = {
    {"ExchangeBinaryStrayByte",       Target::kExchange,      kB, Injury::kIdleStrayByte, kGood},
    {"ExchangeBinaryFrame",           Target::kExchange,      kB, Injury::kIdleAnswer,    kGood},
    {"ExchangeAsciiStrayByte",        Target::kExchange,      kA, Injury::kIdleStrayByte, kGood},
    {"ExchangeAsciiLine",             Target::kExchange,      kA, Injury::kIdleAnswer,    kGood},
    {"DesfireBinaryStrayByte",        Target::kDesfire,       kB, Injury::kIdleStrayByte, kGood},
    {"DesfireBinaryFrame",            Target::kDesfire,       kB, Injury::kIdleAnswer,    kGood},
    {"DesfireAsciiStrayByte",         Target::kDesfire,       kA, Injury::kIdleStrayByte, kGood},
    {"DesfireAsciiLine",              Target::kDesfire,       kA, Injury::kIdleAnswer,    kGood},
    {"DesfireWriteBinaryFrame",       Target::kDesfireWrite,  kB, Injury::kIdleAnswer,    kGood},
    {"DesfireWriteAsciiLine",         Target::kDesfireWrite,  kA, Injury::kIdleAnswer,    kGood},
};

// Rows of the main table in which the host is no longer idle: the forged answer comes after
// the command, and only its block number tells it from the card's.
const FaultCase kOtherBlockCases[] = {
    {"DesfireBinaryOtherBlockFirst",      Target::kDesfire,      kB, Injury::kOtherBlockFirst, kGood},
    {"DesfireAsciiOtherBlockFirst",       Target::kDesfire,      kA, Injury::kOtherBlockFirst, kGood},
    {"DesfireWriteBinaryOtherBlockFirst", Target::kDesfireWrite, kB, Injury::kOtherBlockFirst, kGood},
    {"DesfireWriteAsciiOtherBlockFirst",  Target::kDesfireWrite, kA, Injury::kOtherBlockFirst, kGood},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(BlockNumber, FaultInjection, ::testing::ValuesIn(kOtherBlockCases),
                         [](const ::testing::TestParamInfo<FaultCase>& info) {
                           return std::string(info.param.name);
                         });

INSTANTIATE_TEST_SUITE_P(Idle, IdleBytes, ::testing::ValuesIn(kIdleCases),
                         [](const ::testing::TestParamInfo<FaultCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace rdrtest
