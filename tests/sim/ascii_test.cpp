// The reader in the ascii protocol: where commands end, what it answers, streaming.
#include <chrono>

#include "sim_host.h"

namespace simtest {
namespace {

using rdrsim::Protocol;

class Ascii : public SimHost {
 protected:
  void SetUp() override {
    rdrsim::ReaderSettings settings = Reader(Protocol::kAscii);
    // Both hex digits of 0xAF are letters, so the answer to "g" shows the letter case of the
    // output.
    settings.detectByte = 0xAF;
    Start(settings);
  }
};

// Each case reads just as many bytes as it expects, so surplus output would upset the next case,
// and the check for silence after the loop covers the last one. The record holds known commands
// only: z, and p followed by q, leave no entry, while x is recorded though it is not answered.
TEST_F(Ascii, CommandsAndAnswers) {
  struct Case {
    const char* input;
    const char* output;
    const char* why;
  } cases[] = {
      {"v", "AB\r\n", "version"},
      {"g", "AF\r\n", "detect byte in upper-case hex"},
      {"pr", "0001\r\n", "user port"},
      {".", "?\r\n", "the stop acknowledgement"},
      {"z", "?\r\n", "unknown command"},
      {"zv", "?\r\nAB\r\n", "an unknown character costs one ?, the next starts afresh"},
      {"pq", "?\r\n", "p may begin pr, q ends that hope"},
      {"\r\nv", "AB\r\n", "line ends between commands are passed over"},
      {"xv", "AB\r\n", "a reset is not answered"},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(host_->Write(std::string(c.input)));
    EXPECT_EQ(AsString(host_->Read(std::string(c.output).size())), c.output) << c.why;
  }
  EXPECT_TRUE(host_->ReadFor().empty());
  const std::vector<Bytes> known = {Text("v"), Text("g"), Text("pr"), Text("."),
                                    Text("v"), Text("v"), Text("x"),  Text("v")};
  EXPECT_EQ(sim_->Commands(), known);
}

TEST_F(Ascii, CommandCutShortIsAnsweredWithQuestionMarkAfterTheGap) {
  const auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(host_->Write(std::string("p")));
  EXPECT_EQ(AsString(host_->Read(3)), "?\r\n");
  // The clock starts before the write, so the time includes delivery. Only an answer that comes
  // too early fails, with a tenth of the gap as tolerance.
  EXPECT_GE(MsSince(start), rdrsim::kCommandGapMs * 9 / 10);
  ASSERT_TRUE(host_->Write(std::string("pr")));
  EXPECT_EQ(AsString(host_->Read(6)), "0001\r\n") << "the next command starts afresh";
}

TEST_F(Ascii, ProbesIgnoredWhenTheReaderDoesNotAnswerThem) {
  rdrsim::ReaderSettings settings = sim_->Settings();
  settings.answersProbes = false;
  sim_->Update(settings);
  // If pr and g were answered, "0001" would arrive first and the four bytes read would not be the
  // version.
  ASSERT_TRUE(host_->Write(std::string("prgv")));
  EXPECT_EQ(AsString(host_->Read(4)), "AB\r\n");
}

TEST_F(Ascii, StreamStopsAtDot) {
  sim_->StartStreaming(Text("ID1"), 5);
  EXPECT_EQ(AsString(host_->Read(10)), "ID1\r\nID1\r\n");
  ASSERT_TRUE(host_->Write(std::string(".")));
  // Lines already sent may come before the acknowledgement, so their number is open; each is five
  // bytes long with its line end.
  const std::string upToAnswer = AsString(host_->ReadUntil(Text("?\r\n")));
  // Keeps size() - 3 below from wrapping round, as the size is unsigned.
  ASSERT_GE(upToAnswer.size(), 3u);
  // Whole lines, then the acknowledgement, then nothing.
  const std::string lines = upToAnswer.substr(0, upToAnswer.size() - 3);
  EXPECT_EQ(lines.size() % 5, 0u) << lines;
  for (size_t i = 0; i < lines.size(); i += 5) EXPECT_EQ(lines.substr(i, 5), "ID1\r\n");
  EXPECT_TRUE(host_->ReadFor().empty());
}

}  // namespace
}  // namespace simtest
