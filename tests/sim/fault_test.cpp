// Injected faults, one kind per case, and wire-time pacing.
#include <chrono>

#include "frames.h"
#include "sim_host.h"

namespace simtest {
namespace {

using rdrsim::Fault;
using rdrsim::Protocol;

// One injected fault and what the host should see of it. An empty detectAnswer means the answer is
// lost whole, so the host then expects the version answer alone.
struct FaultCase {
  const char* name;
  Fault fault;
  Bytes detectAnswer;  // what the faulted answer to "g" looks like on the wire
  int atLeastMs;       // the answers cannot be complete sooner
};

void PrintTo(const FaultCase& c, std::ostream* os) {
  *os << c.name;
}

// The defaults only matter to kinds that use them: the table below passes its own pieces and pause
// for Split and its own pause for Delay.
Fault Make(Fault::Kind kind, Bytes bytes = {}, int pieces = 3, int pauseMs = 20) {
  Fault fault;
  fault.kind = kind;
  fault.bytes = std::move(bytes);
  fault.pieces = pieces;
  fault.pauseMs = pauseMs;
  return fault;
}

class Faults : public SimHost, public ::testing::WithParamInterface<FaultCase> {};

// The fault hits the answer to "g"; the answer to "v" behind it comes as usual.
TEST_P(Faults, HitTheNextAnswerOnly) {
  const FaultCase& c = GetParam();
  Start(Reader(Protocol::kBinary));
  // Armed before anything is written, so the first answer, the one to "g", is the one it hits.
  sim_->Inject(c.fault);
  const auto start = std::chrono::steady_clock::now();
  // Both commands go out in one write, so the comparison also shows that a delayed or split first
  // answer still arrives whole before the second.
  ASSERT_TRUE(host_->Write(kDetectFrame + kVersionFrame));
  const Bytes expected = c.detectAnswer + kVersionAnswer;
  EXPECT_EQ(host_->Read(expected.size()), expected);
  // A tenth is allowed for timer slack: 60 ms becomes a bound of 54 ms, 50 becomes 45, and 0
  // checks nothing.
  EXPECT_GE(MsSince(start), c.atLeastMs * 9 / 10);
  ASSERT_TRUE(host_->Write(kDetectFrame));
  EXPECT_EQ(host_->Read(kDetectAnswer.size()), kDetectAnswer) << "one answer per fault";
}

// Split sends three pieces with 30 ms between them, two gaps and so 60 ms at least. CorruptBcc
// expects the right BCC 0x04 inverted, 0xFB, with the rest of the frame intact.
INSTANTIATE_TEST_SUITE_P(
    Kinds, Faults,
    ::testing::Values(FaultCase{"Drop", Make(Fault::Kind::kDrop), {}, 0},
                      FaultCase{"CorruptBcc",
                                Make(Fault::Kind::kCorruptBcc),
                                {0x02, 0x00, 0x01, 0x05, 0x04 ^ 0xFF, 0x03},
                                0},
                      FaultCase{"Stray", Make(Fault::Kind::kStray, {0x55, 0xAA}),
                                Bytes{0x55, 0xAA} + kDetectAnswer, 0},
                      FaultCase{"Split", Make(Fault::Kind::kSplit, {}, 3, 30), kDetectAnswer, 60},
                      FaultCase{"Delay", Make(Fault::Kind::kDelay, {}, 1, 50), kDetectAnswer, 50}),
    [](const ::testing::TestParamInfo<FaultCase>& info) { return info.param.name; });

class HangUp : public SimHost {};

// After a hang-up the host's rate reads as 0 and Start is refused. Stop has to come first, even
// though the line is already gone.
TEST_F(HangUp, HostSeesTheLineGoAndTheReaderStaysStopped) {
  Start(Reader(Protocol::kBinary));
  sim_->Inject(Make(Fault::Kind::kHangUp));
  ASSERT_TRUE(host_->Write(kDetectFrame));
  EXPECT_TRUE(host_->SeesHangUp());
  EXPECT_EQ(sim_->HostBaud(), 0u);
  EXPECT_FALSE(sim_->Start()) << "stopped until Stop";
  sim_->Stop();
  EXPECT_TRUE(sim_->Start());
}

class WireTime : public SimHost {};

TEST_F(WireTime, AnswersTakeTheirTimeOnTheLine) {
  rdrsim::ReaderSettings settings = Reader(Protocol::kBinary, 9600);
  settings.wireTime = true;
  Start(settings);
  // 95 bytes of payload and the 5 of STX, station, LEN, BCC and ETX make a frame of exactly 100
  // bytes.
  const Bytes payload(95, 0x5A);
  sim_->Script(Text("t"), payload);
  const auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(host_->Write(HostFrame(0x01, Text("t"))));
  const Bytes frame = host_->Read(payload.size() + 5);
  ASSERT_EQ(frame.size(), payload.size() + 5);
  EXPECT_EQ(Bytes(frame.begin() + 3, frame.end() - 2), payload);
  // 100 bytes of 10 bits at 9600 baud: at least 104 ms.
  EXPECT_GE(MsSince(start), 90);
}

}  // namespace
}  // namespace simtest
