// Reader objects, command exchange and keywords. Simulator: RDR_TEST_MODEL (a Polyband) with
// a card in the field, in the protocol and at the rate of RDR_TEST_PROTOCOL and RDR_TEST_BAUD.
#include <cstring>
#include <string>

#include "wine_test.h"

namespace rdrwin {
namespace {

class Readers : public SimTest {
 protected:
  std::string Text(const uint8_t* out) const {
    if (!Binary()) return reinterpret_cast<const char*>(out);
    return std::string(reinterpret_cast<const char*>(out) + 1, out[0]);
  }
};

TEST_F(Readers, OpenSingleReportsTheModel) {
  OpenSingle();
  char text[100];
  EXPECT_STREQ(dll.RDR_GetReaderType(reader_, text), model_.c_str());
  EXPECT_STREQ(dll.RDR_GetDeviceID(reader_, text), "123456789A");
  EXPECT_EQ(dll.RDR_GetStationID(reader_), 1);
  EXPECT_EQ(dll.RDR_GetBinProtocol(reader_), Binary() ? 1 : 0);
  EXPECT_EQ(dll.RDR_IsCommandAvailable(reader_, "version"), 1);
  EXPECT_EQ(dll.RDR_IsCommandAvailable(reader_, "iso reqa"), 1);
  EXPECT_EQ(dll.RDR_IsCommandAvailable(reader_, "no such keyword"), 0);
}

TEST_F(Readers, ReaderOnAnOpenChannelAndClosedAgain) {
  comm_ = OpenFixed();
  ASSERT_NE(comm_, nullptr);
  for (int round = 0; round < 2; ++round) {
    reader_ = dll.RDR_OpenReader(comm_, 1, RDR_TYPE_NONE);
    ASSERT_NE(reader_, nullptr) << round;
    EXPECT_EQ(Exchange("version"), Binary() ? HexOf(model_) : model_);
    dll.RDR_CloseReader(reader_);
    reader_ = nullptr;
  }
  char out[4];
  EXPECT_STREQ(dll.RDR_DetectReader(comm_, out), "\x05") << "the channel stays open";
}

TEST_F(Readers, KeywordsActivateTheCardAndReadABlock) {
  OpenSingle();
  EXPECT_EQ(Exchange("iso reqa"), "004403");
  EXPECT_EQ(Exchange("iso sel1", "20"), "008804521CC2") << "anticollision, first level";
  EXPECT_EQ(Exchange("iso sel1", "708804521CC2"), "0004") << "more levels follow";
  EXPECT_EQ(Exchange("iso sel2", "707A2B3D80EC"), "0020");
  EXPECT_EQ(Exchange("iso rats", "00"), "00067577810280");
  EXPECT_EQ(Exchange("read block", "05"), std::string(32, '0'));
}

TEST_F(Readers, SendThenReceiveAndTheLengthVariants) {
  OpenSingle();
  uint8_t none[2] = {0, 0};
  ASSERT_GT(dll.RDR_SendCommand(reader_, "version", none), 0);
  uint8_t out[1025] = {};
  dll.RDR_GetDataTimeout(reader_, out, 300);
  EXPECT_EQ(Text(out), model_);

  int32_t length = -1;
  uint8_t data[4] = {};
  std::memset(out, 0, sizeof out);
  dll.RDR_SendCommandGetDataTimeout2(reader_, "version", data, 0, out, &length, 300);
  if (Binary()) {
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out), length), model_);
  } else {
    EXPECT_STREQ(reinterpret_cast<char*>(out), model_.c_str());
  }
}

TEST_F(Readers, TimingAndTrace) {
  OpenSingle();
  dll.RDR_StartTimer(reader_);
  dll.RDR_SetDebugOutputState(reader_, 1);
  EXPECT_EQ(dll.RDR_GetDebugOutputState(reader_), 1);
  EXPECT_FALSE(Exchange("version").empty());
  // The figure is the measured time less the command's computed wire time, which a pty does
  // not take: it may come out a little below zero, but never 0.0, the value while pending.
  const float timing = dll.RDR_GetTiming(reader_);
  EXPECT_NE(timing, 0.0f);
  EXPECT_GT(timing, -10.0f);
  EXPECT_LT(timing, 1000.0f);
  char trace[2048];
  const std::string text = dll.RDR_GetDebugOutput(reader_, trace);
  EXPECT_NE(text.find(">>"), std::string::npos) << text;
  EXPECT_NE(text.find("<<"), std::string::npos) << text;
  EXPECT_STREQ(dll.RDR_GetDebugOutput(reader_, trace), "") << "taking the trace empties it";
}

}  // namespace
}  // namespace rdrwin
