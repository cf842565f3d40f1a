// Scripted answers, in both protocols.
#include "frames.h"
#include "sim_host.h"

namespace simtest {
namespace {

using rdrsim::Protocol;

class Scripts : public SimHost {};

TEST_F(Scripts, BinaryAnswerSilenceAndClear) {
  Start(Reader(Protocol::kBinary));
  sim_->Script(Text("zz"), Text("ok"));
  // No answer at all, yet the command is still recorded.
  sim_->Script(Text("v"), std::nullopt);
  sim_->Script(Text("g"), Bytes{0x07});
  // All three go out in one write, so the answer to "g" right after that to "zz" proves the
  // silence between them.
  ASSERT_TRUE(host_->Write(HostFrame(0x01, Text("zz")) + kVersionFrame + kDetectFrame));
  // Each frame is 02, a two-byte length, the data, the XOR of length and data, and 03: 00 ^ 02 ^
  // 'o' ^ 'k' = 06.
  const Bytes expected =
      Bytes{0x02, 0x00, 0x02, 'o', 'k', 0x06, 0x03} + Bytes{0x02, 0x00, 0x01, 0x07, 0x06, 0x03};
  EXPECT_EQ(host_->Read(expected.size()), expected);
  EXPECT_TRUE(sim_->WaitForCommands(3, kAnswerMs));
  EXPECT_FALSE(sim_->WaitForCommands(4, 20));
  EXPECT_EQ(sim_->Commands(), (std::vector<Bytes>{Text("zz"), Text("v"), Text("g")}));

  sim_->ClearScripts();
  ASSERT_TRUE(host_->Write(kVersionFrame + kDetectFrame));
  EXPECT_EQ(host_->Read(kVersionAnswer.size() + kDetectAnswer.size()),
            kVersionAnswer + kDetectAnswer);
}

TEST_F(Scripts, AsciiScriptIsACommandOfItsOwn) {
  Start(Reader(Protocol::kAscii));
  // An ascii script holds its own line end, whereas a binary one is framed by the reader.
  sim_->Script(Text("zz"), Text("ok\r\n"));  // else two unknown characters
  sim_->Script(Text("vx"), Text("VX\r\n"));  // "v" now waits to see whether "x" follows
  sim_->Script(Text("pr"), std::nullopt);
  ASSERT_TRUE(host_->Write(std::string("zzvxprv")));
  // Three answers of four characters; "pr" adds none.
  EXPECT_EQ(AsString(host_->Read(12)), "ok\r\nVX\r\nAB\r\n");
  EXPECT_EQ(sim_->Commands(), (std::vector<Bytes>{Text("zz"), Text("vx"), Text("pr"), Text("v")}));
  sim_->ClearScripts();
  ASSERT_TRUE(host_->Write(std::string("zz")));
  EXPECT_EQ(AsString(host_->Read(6)), "?\r\n?\r\n");
}

}  // namespace
}  // namespace simtest
