// The reader hears the host only while their line speeds agree.
#include "frames.h"
#include "sim_host.h"

namespace simtest {
namespace {

using rdrsim::Protocol;

class LineRate : public SimHost {};

TEST_F(LineRate, OnlyTheReadersRateIsHeard) {
  // Equal and unequal pairs in both directions, standard rates and others. 968571 against 921600
  // is only about 5 percent apart and must still count as a mismatch.
  struct Case {
    uint32_t reader;
    uint32_t host;
  } cases[] = {
      {9600, 9600},     {115200, 9600},   {9600, 115200},  {460800, 460800},
      {968571, 968571}, {968571, 921600}, {57600, 968571},
  };
  for (const Case& c : cases) {
    Start(Reader(Protocol::kAscii, c.reader));
    ASSERT_TRUE(host_->SetBaud(c.host));
    EXPECT_EQ(sim_->HostBaud(), c.host);
    ASSERT_TRUE(host_->Write(std::string("v")));
    if (c.reader == c.host) {
      EXPECT_EQ(AsString(host_->Read(4)), "AB\r\n") << c.reader << " / " << c.host;
      continue;
    }
    // Noise: not answered, not recorded. Nor does anything the reader sends get through.
    EXPECT_TRUE(host_->ReadFor().empty()) << c.reader << " / " << c.host;
    // Sent at the reader's rate while the host listens at another, so the host must see nothing.
    sim_->SendRaw(Text("noise"));
    EXPECT_TRUE(host_->ReadFor().empty()) << c.reader << " / " << c.host;
    // Once the rates agree the same reader answers. That "g" is all it has recorded shows the
    // earlier "v" was dropped, not kept for later.
    ASSERT_TRUE(host_->SetBaud(c.reader));
    ASSERT_TRUE(host_->Write(std::string("g")));
    EXPECT_EQ(AsString(host_->Read(4)), "05\r\n") << c.reader << " / " << c.host;
    EXPECT_EQ(sim_->Received(), Text("g"));
    EXPECT_EQ(sim_->Commands(), std::vector<Bytes>{Text("g")});
  }
}

TEST_F(LineRate, RateChangeAppliesFromTheNextByte) {
  Start(Reader(Protocol::kBinary, 19200));
  rdrsim::ReaderSettings settings = sim_->Settings();
  settings.baud = 38400;
  // Only the reader's rate moves; the host stays at 19200, so its next frame goes unheard until it
  // follows to 38400.
  sim_->Update(settings);
  ASSERT_TRUE(host_->Write(kDetectFrame));
  EXPECT_TRUE(host_->ReadFor().empty());
  ASSERT_TRUE(host_->SetBaud(38400));
  ASSERT_TRUE(host_->Write(kDetectFrame));
  EXPECT_EQ(host_->Read(kDetectAnswer.size()), kDetectAnswer);
}

}  // namespace
}  // namespace simtest
