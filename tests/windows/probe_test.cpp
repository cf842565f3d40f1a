// Probing finds the simulator's rate and protocol. The runner starts one simulator per rate
// and protocol and runs these tests against each.
#include <windows.h>

#include <cstdio>
#include <string>

#include "wine_test.h"

namespace rdrwin {
namespace {

constexpr int32_t kNonStandardRate = 968571;

bool AmongTheFiveRates(int32_t rate) {
  for (int32_t fast : {9600, 115200, 460800, 57600, 19200}) {
    if (rate == fast) return true;
  }
  return false;
}

class Probe : public SimTest {};

TEST_F(Probe, FindsRateAndProtocolWithEveryProbe) {
  if (baud_ == kNonStandardRate && UnderWine()) {
    GTEST_SKIP() << "968571 is covered by Probe.NonStandardRate (expected to fail under Wine)";
  }
  // Flags 1: the 0x67 query; 2: "pr" answered with 0 or 1; 3: both; +4: only five rates.
  for (int32_t flags : {1, 2, 3, 5, 6}) {
    if ((flags & 4) != 0 && !AmongTheFiveRates(baud_)) continue;
    comm_ = dll.RDR_OpenComm(port_.c_str(), flags, nullptr);
    ASSERT_NE(comm_, nullptr) << "flags " << flags;
    EXPECT_EQ(dll.RDR_GetCommBaudRate(comm_), baud_) << "flags " << flags;
    EXPECT_EQ(dll.RDR_GetCommProtocol(comm_), protocol_) << "flags " << flags;
    char out[4];
    EXPECT_STREQ(dll.RDR_DetectReader(comm_, out), "\x05") << "flags " << flags;
    dll.RDR_CloseComm(comm_);
    comm_ = nullptr;
  }
}

TEST_F(Probe, FiveRatesMissAReaderAtAnother) {
  if (AmongTheFiveRates(baud_)) GTEST_SKIP() << baud_ << " is among the five";
  EXPECT_EQ(dll.RDR_OpenComm(port_.c_str(), RDR_COMM_PROBE_QUERY | RDR_COMM_FIVE_RATES, nullptr),
            nullptr);
}

// EXPECTED TO FAIL UNDER WINE ONLY: Wine's serial driver leaves a pty at 38400 when asked for
// 968571 (it knows only the standard rates), so the reader at 968571 never hears the host.
// On Windows with a driver that takes the rate, the open succeeds.
TEST_F(Probe, NonStandardRate) {
  if (baud_ != kNonStandardRate) GTEST_SKIP() << "the simulator is not at 968571";
  ReaderConfig config{kNonStandardRate, protocol_, 0, {0, 0}};
  comm_ = dll.RDR_OpenComm(port_.c_str(), RDR_COMM_FIXED, &config);
  if (!UnderWine()) {
    ASSERT_NE(comm_, nullptr);
    EXPECT_EQ(dll.RDR_GetCommBaudRate(comm_), kNonStandardRate);
    return;
  }
  EXPECT_EQ(comm_, nullptr) << "Wine now sets 968571: this case passes, drop the exception";
  // The cause, shown on the port itself.
  const std::string path = "\\\\.\\" + port_;
  const HANDLE port = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                  OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(port, INVALID_HANDLE_VALUE);
  DCB dcb{};
  dcb.DCBlength = sizeof dcb;
  ASSERT_TRUE(GetCommState(port, &dcb));
  dcb.BaudRate = kNonStandardRate;
  SetCommState(port, &dcb);
  DCB after{};
  after.DCBlength = sizeof after;
  ASSERT_TRUE(GetCommState(port, &after));
  CloseHandle(port);
  std::printf("[ XFAIL    ] 968571 under Wine: the port runs at %lu, the open fails\n",
              static_cast<unsigned long>(after.BaudRate));
}

}  // namespace
}  // namespace rdrwin
