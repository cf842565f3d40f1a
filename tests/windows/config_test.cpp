// Reader configuration through the DLL: the reader moves to another rate, protocol and
// station and the host follows it. Simulator: RDR_TEST_MODEL (a Polyband), binary at 9600.
#include <string>

#include "wine_test.h"

namespace rdrwin {
namespace {

class Config : public SimTest {};

TEST_F(Config, HostFollowsTheReaderAndBack) {
  OpenSingle();
  struct Step {
    int32_t baud;
    uint8_t protocol;
    uint8_t station;
  } steps[] = {{115200, 1, 5}, {57600, 0, 6}, {baud_, protocol_, 1}};
  for (const Step& step : steps) {
    ReaderConfig config{step.baud, step.protocol, step.station, {0, 0}};
    dll.RDR_SetReaderConfig(reader_, &config);
    EXPECT_EQ(config.baudRate, step.baud);
    EXPECT_EQ(dll.RDR_GetCommBaudRate(comm_), step.baud);
    EXPECT_EQ(dll.RDR_GetCommProtocol(comm_), step.protocol);
    // An 8-byte struct by value comes back in EDX:EAX.
    const ReaderConfig now = dll.RDR_GetReaderConfig(reader_);
    EXPECT_EQ(now.baudRate, step.baud);
    EXPECT_EQ(now.protocol, step.protocol);
    EXPECT_EQ(now.stationId, step.station);
    protocol_ = step.protocol;
    EXPECT_EQ(Exchange("version"), Binary() ? HexOf(model_) : model_) << "at " << step.baud;
  }
}

TEST_F(Config, NormalisedRecordIsWhatTheReaderGets) {
  OpenSingle();
  ReaderConfig config{12345, 7, 0, {0, 0}};
  dll.RDR_SetReaderConfig(reader_, &config);
  EXPECT_EQ(config.baudRate, 9600);
  EXPECT_EQ(config.protocol, 0);
  EXPECT_EQ(config.stationId, 1);
  protocol_ = 0;
  EXPECT_EQ(Exchange("version"), model_);
  ReaderConfig back{baud_, RDR_PROTOCOL_BINARY, 1, {0, 0}};
  dll.RDR_SetReaderConfig(reader_, &back);
  protocol_ = 1;
  EXPECT_EQ(Exchange("version"), HexOf(model_));
}

}  // namespace
}  // namespace rdrwin
