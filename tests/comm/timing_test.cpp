/*
 * Checks that the reported response time leaves out the transmit time and stays 0 until a first
 * byte is noted, and tests the timer's counter arithmetic and countdown.
 */
#include <gtest/gtest.h>

#include "comm/comm_serial.h"

namespace rdr {
namespace {

TEST(Timing, TransmitTimeIsSubtracted) {
  CCommSerial comm;
  EXPECT_FLOAT_EQ(comm.Timing(), 0.0f) << "nothing timed yet";
  comm.commBaudRate = 9600;
  comm.StartTiming(1);
  // That is 20 bit times: 20 / 9600 s = 2.0833 ms, so a response time of 12.5 ms below reads as
  // 10.4167 ms.
  EXPECT_NEAR(comm.transmitTime, 2.0833, 0.001);
  EXPECT_FLOAT_EQ(comm.Timing(), 0.0f) << "pending until the first byte";
  comm.TimingFirstByte();
  comm.responseTime = 12.5;
  EXPECT_NEAR(comm.Timing(), 10.4167, 0.001);
}

TEST(Timing, NoByteKeepsItPending) {
  CCommSerial comm;
  comm.StartTiming(3);
  comm.TimingNoByte();
  EXPECT_EQ(comm.timingPending, 1);
  EXPECT_FLOAT_EQ(comm.Timing(), 0.0f);
}

TEST(PrecisionTimer, CounterDeltaAndCountdown) {
  EXPECT_EQ(CounterDelta(100, 250), 150);
  // An end value below the start counts as a wrap, so 0xFFFFFF is added: -150 becomes 16777065.
  EXPECT_EQ(CounterDelta(250, 100), 100 - 250 + 0xFFFFFF);
  PrecisionTimer timer;
  EXPECT_EQ(timer.available, 1);
  EXPECT_GT(timer.frequency, 0);
  timer.Start(0);
  EXPECT_TRUE(timer.CountdownExpired());
  timer.Start(60000);
  EXPECT_FALSE(timer.CountdownExpired());
}

}  // namespace
}  // namespace rdr
