// Faults of the card and the line under a DESFire session, one row each: a card answer with a
// wrong MAC or CRC, truncated or overlong, a card that changes its mind in the middle of a
// chain, no answer. Each gives its named status, writes nothing past the caller's buffer,
// leaves the session unauthenticated, and the session works again afterwards.
#include <atomic>
#include <functional>
#include <string>

#include "desfire_api_fixture.h"

namespace rdrtest {
namespace {

// An application with a free 256-byte file, for writes that take several frames.
constexpr uint32_t kSpareAid = 0x000077;

enum class Injury {
  kFlipData,    // the first data byte flipped (inside the MAC or cryptogram)
  kTruncate,    // the last data byte gone
  kExtend,      // one data byte more
  kStatusDone,  // 00 and no data instead of the answer: done before the chain is
  kMoreEmpty,   // AF and no data: a chain that asks for more and says nothing
  kSilent,      // no answer at all
};

// The card behind it, but the answer `armed` answers from now (1: the next) is injured,
// in whichever transport it travels.
class MeddlingCard : public rdrsim::CardApplication {
 public:
  explicit MeddlingCard(std::shared_ptr<DesfireApp> card) : card_(std::move(card)) {}
  rdrsim::Bytes OnApdu(const rdrsim::Bytes& inf) override {
    rdrsim::Bytes answer = card_->OnApdu(inf);
    const bool wrapped = !inf.empty() && inf[0] == 0x90;
    if (armed_ == 0 || --armed_ != 0) return answer;
    Injure(wrapped, &answer);
    return answer;
  }
  void Reset() override { card_->Reset(); }
  void Arm(Injury injury, int answer) {
    injury_ = injury;
    armed_ = answer;
  }

 private:
  void Injure(bool wrapped, rdrsim::Bytes* answer) const {
    // Native: status, data. Wrapped: data, 91, status.
    const size_t first = wrapped ? 0 : 1;
    const size_t end = wrapped ? answer->size() - 2 : answer->size();
    switch (injury_) {
      case Injury::kFlipData:
        if (end > first) (*answer)[first] ^= 0x01;
        break;
      case Injury::kTruncate:
        if (end > first) answer->erase(answer->begin() + static_cast<std::ptrdiff_t>(end - 1));
        break;
      case Injury::kExtend:
        answer->insert(answer->begin() + static_cast<std::ptrdiff_t>(end), 0x00);
        break;
      case Injury::kStatusDone:
        *answer = wrapped ? rdrsim::Bytes{0x91, 0x00} : rdrsim::Bytes{0x00};
        break;
      case Injury::kMoreEmpty:
        *answer = wrapped ? rdrsim::Bytes{0x91, 0xAF} : rdrsim::Bytes{0xAF};
        break;
      case Injury::kSilent:
        answer->clear();
        break;
    }
  }

  std::shared_ptr<DesfireApp> card_;
  std::atomic<int> armed_{0};
  Injury injury_ = Injury::kFlipData;
};

class SessionFaults : public SessionTest {
 protected:
  void SetUp() override {
    SessionTest::SetUp();
    meddler_ = std::make_shared<MeddlingCard>(app_);
    sim_->SetCardApplication(meddler_);
    ASSERT_EQ(Select(0), RDR_DESFIRE_OK);
    ASSERT_EQ(Authenticate(RDR_DESFIRE_AUTH_LEGACY, 0, RDR_DESFIRE_KEY_DES, kPiccKey.data(), 8),
              RDR_DESFIRE_OK);
    ASSERT_EQ(RDR_DFCreateApplication(session_, kSpareAid, 0x0F, 1, RDR_DESFIRE_KEY_DES,
                                      RDR_DESFIRE_NO_ISO_ID, nullptr, 0),
              RDR_DESFIRE_OK);
    ASSERT_EQ(Select(kSpareAid), RDR_DESFIRE_OK);
    ASSERT_EQ(RDR_DFCreateStdDataFile(session_, 0, RDR_DESFIRE_NO_ISO_ID, 0, 0xEEEE, 256),
              RDR_DESFIRE_OK);
  }
  std::shared_ptr<MeddlingCard> meddler_;
};

constexpr size_t kCanary = 16;

// One operation into a buffer of `room` bytes followed by a canary.
struct Operation {
  const char* name;
  std::function<int32_t(RDR_DESFIRE_SESSION, uint8_t* out, int32_t* length)> run;
};

struct FaultRow {
  const char* name;
  bool authenticate;  // legacy with key 0 of the demo application first
  int operation;      // index into the operations below
  Injury injury;
  int answer;  // which answer of the operation is injured
  int32_t status;
};

const Operation kOperations[] = {
    {"MACed read of the backup file",
     [](RDR_DESFIRE_SESSION s, uint8_t* out, int32_t* length) {
       return RDR_DFReadData(s, rdrsim::kDemoBackupFile, 0, 32, RDR_DESFIRE_COMM_MACED, out,
                             length);
     }},
    {"enciphered value",
     [](RDR_DESFIRE_SESSION s, uint8_t*, int32_t*) {
       int32_t value = 0;
       return RDR_DFGetValue(s, rdrsim::kDemoValueFile, RDR_DESFIRE_COMM_ENCIPHERED, &value);
     }},
    {"key settings", [](RDR_DESFIRE_SESSION s, uint8_t* out,
                        int32_t*) { return RDR_DFGetKeySettings(s, out, out + 1); }},
    {"version in three frames", [](RDR_DESFIRE_SESSION s, uint8_t* out,
                                   int32_t* length) { return RDR_DFGetVersion(s, out, length); }},
    {"write of 100 bytes in frames",
     [](RDR_DESFIRE_SESSION s, uint8_t*, int32_t*) {
       const ByteVector data = PatternBytes(100, 1);
       const int32_t selected = RDR_DFSelectApplication(s, kSpareAid);
       if (selected != RDR_DESFIRE_OK) return selected;
       return RDR_DFWriteData(s, 0, 0, data.data(), 100, RDR_DESFIRE_COMM_PLAIN);
     }},
    {"plain read of the text",
     [](RDR_DESFIRE_SESSION s, uint8_t* out, int32_t* length) {
       return RDR_DFReadData(s, rdrsim::kDemoStandardFile, 0, 32, RDR_DESFIRE_COMM_PLAIN, out,
                             length);
     }},
};

const FaultRow kRows[] = {
    {"wrong MAC from the card", true, 0, Injury::kFlipData, 1, RDR_DESFIRE_MAC_FAILED},
    {"MAC cut short", true, 0, Injury::kTruncate, 1, RDR_DESFIRE_BAD_ANSWER},
    {"MAC with a byte more", true, 0, Injury::kExtend, 1, RDR_DESFIRE_BAD_ANSWER},
    {"enciphered value altered", true, 1, Injury::kFlipData, 1, RDR_DESFIRE_CRC_FAILED},
    {"enciphered value overlong", true, 1, Injury::kExtend, 1, RDR_DESFIRE_BAD_ANSWER},
    {"enciphered value truncated", true, 1, Injury::kTruncate, 1, RDR_DESFIRE_BAD_ANSWER},
    {"key settings truncated", false, 2, Injury::kTruncate, 1, RDR_DESFIRE_BAD_ANSWER},
    {"key settings overlong", false, 2, Injury::kExtend, 1, RDR_DESFIRE_BAD_ANSWER},
    {"version done after one frame", false, 3, Injury::kStatusDone, 2, RDR_DESFIRE_BAD_ANSWER},
    {"version asks for more, says nothing", false, 3, Injury::kMoreEmpty, 2,
     RDR_DESFIRE_BAD_ANSWER},
    {"version overlong", false, 3, Injury::kExtend, 3, RDR_DESFIRE_BAD_ANSWER},
    // The reader says so itself when the card does not answer.
    {"version unanswered mid-chain", false, 3, Injury::kSilent, 2, RDR_DESFIRE_READER_FAILURE},
    {"read unanswered", false, 5, Injury::kSilent, 1, RDR_DESFIRE_READER_FAILURE},
    {"read overlong", false, 5, Injury::kExtend, 1, RDR_DESFIRE_BAD_ANSWER},
    // Answer 1 is the selection of the spare application.
    {"write done before all its frames", false, 4, Injury::kStatusDone, 2, RDR_DESFIRE_BAD_ANSWER},
    {"write acknowledged with data", false, 4, Injury::kExtend, 2, RDR_DESFIRE_BAD_ANSWER},
};

TEST_P(SessionFaults, EachFaultHasItsStatusAndLeavesNothingBehind) {
  for (const FaultRow& row : kRows) {
    SCOPED_TRACE(row.name);
    ASSERT_EQ(LegacyDemo(0), RDR_DESFIRE_OK);
    if (!row.authenticate) {
      ASSERT_EQ(Select(kDemoAid), RDR_DESFIRE_OK);
    }
    uint8_t buffer[32 + kCanary];
    std::memset(buffer, 0xC5, sizeof buffer);
    int32_t length = 32;
    meddler_->Arm(row.injury, row.answer);
    EXPECT_EQ(kOperations[row.operation].run(session_, buffer, &length), row.status)
        << kOperations[row.operation].name;
    meddler_->Arm(row.injury, 0);
    for (size_t i = 32; i < sizeof buffer; ++i) ASSERT_EQ(buffer[i], 0xC5) << "written past";
    EXPECT_EQ(RDR_DFIsAuthenticated(session_), 0);
    // The session goes on: a fresh authentication and a read that checks.
    EXPECT_EQ(LegacyDemo(0), RDR_DESFIRE_OK);
    length = 32;
    EXPECT_EQ(kOperations[0].run(session_, buffer, &length), RDR_DESFIRE_OK);
  }
}

TEST_P(SessionFaults, AWrongKeyLeavesNoAuthentication) {
  ASSERT_EQ(LegacyDemo(0), RDR_DESFIRE_OK);
  const uint8_t wrong[16] = {1};
  EXPECT_EQ(Authenticate(RDR_DESFIRE_AUTH_LEGACY, 0, RDR_DESFIRE_KEY_2K3DES, wrong, 16),
            Card(0xAE));
  EXPECT_EQ(RDR_DFIsAuthenticated(session_), 0);
  ByteVector data;
  EXPECT_EQ(Read(rdrsim::kDemoBackupFile, 0, 4, RDR_DESFIRE_COMM_MACED, &data),
            RDR_DESFIRE_NOT_AUTHENTICATED);
  // Answers: 1 the selection, 2 the challenge, 3 the card's proof. The proof altered does not
  // hold.
  meddler_->Arm(Injury::kFlipData, 3);
  EXPECT_EQ(LegacyDemo(0), RDR_DESFIRE_AUTH_FAILED);
  EXPECT_EQ(RDR_DFIsAuthenticated(session_), 0);
  meddler_->Arm(Injury::kTruncate, 2);
  EXPECT_EQ(LegacyDemo(0), RDR_DESFIRE_BAD_ANSWER) << "a challenge of 7 bytes";
  EXPECT_EQ(RDR_DFIsAuthenticated(session_), 0);
  EXPECT_EQ(LegacyDemo(0), RDR_DESFIRE_OK);
}

TEST_P(SessionFaults, NoAnswerFromTheReaderIsATimeOut) {
  ASSERT_EQ(LegacyDemo(0), RDR_DESFIRE_OK);
  sim_->Inject(rdrsim::Fault{});  // the reader's answer dropped
  ByteVector data;
  EXPECT_EQ(Read(rdrsim::kDemoBackupFile, 0, 4, RDR_DESFIRE_COMM_MACED, &data),
            RDR_DESFIRE_TIMEOUT);
  EXPECT_EQ(RDR_DFIsAuthenticated(session_), 0);
  EXPECT_EQ(LegacyDemo(0), RDR_DESFIRE_OK) << "the block numbering found its way back";
  EXPECT_EQ(Read(rdrsim::kDemoBackupFile, 0, 4, RDR_DESFIRE_COMM_MACED, &data), RDR_DESFIRE_OK);
}

INSTANTIATE_TEST_SUITE_P(Wires, SessionFaults, ::testing::ValuesIn(kEveryWire), WireName);

}  // namespace
}  // namespace rdrtest
