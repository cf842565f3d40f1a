/*
 * Checks the platform's clock, random source and serial port listing against the running system.
 * As results differ between machines, the tests assert limits and forms rather than exact values,
 * the counter's frequency aside.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/port_list.h"
#include "platform/random.h"

namespace rdr::platform {
namespace {

TEST(Clock, CounterCountsNanosecondsAndSleepWaits) {
  int64_t frequency = 0;
  ASSERT_TRUE(CounterFrequency(frequency));
  EXPECT_EQ(frequency, 1000000000);
  int64_t before = 0;
  int64_t after = 0;
  ASSERT_TRUE(CounterValue(before));
  SleepMs(20);
  ASSERT_TRUE(CounterValue(after));
  // 20 ms are 20 * 1000000000 / 1000 = 20000000 ticks; the upper limit of 2 s catches a wrong
  // unit.
  EXPECT_GE(after - before, 20 * frequency / 1000);
  EXPECT_LT(after - before, 2 * frequency);
}

TEST(Random, FillsWholeBuffers) {
  uint8_t first[64] = {};
  uint8_t second[64] = {};
  ASSERT_TRUE(RandomBytes(first, sizeof first));
  ASSERT_TRUE(RandomBytes(second, sizeof second));
  EXPECT_NE(std::memcmp(first, second, sizeof first), 0);

  // Beyond one system call's share; the last bytes must be filled as well.
  std::vector<uint8_t> large(40u << 20, 0);
  ASSERT_TRUE(RandomBytes(large.data(), large.size()));
  // 4096 random bytes give nearly all 256 values, while an unfilled tail gives just one.
  std::set<uint8_t> tail(large.end() - 4096, large.end());
  EXPECT_GT(tail.size(), 200u);

  EXPECT_TRUE(RandomBytes(nullptr, 0));
  EXPECT_FALSE(RandomBytes(nullptr, 1));
}

TEST(PortList, ListsOnlyHardwareAndById) {
  std::vector<std::string> names;
  // Names are copied into the vector inside the callback. A machine without ports gives an empty
  // list, which passes.
  ASSERT_TRUE(ListSerialPorts(
      [](const char* name, void* context) {
        static_cast<std::vector<std::string>*>(context)->push_back(name);
      },
      &names));
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(name.empty());
    if (name.find('/') != std::string::npos) {
      EXPECT_EQ(name.rfind("/dev/serial/by-id/", 0), 0u);
    } else {
      for (const char* virtualTty : {"tty", "tty0", "console", "ptmx"}) {
        EXPECT_NE(name, virtualTty);
      }
    }
  }
}

}  // namespace
}  // namespace rdr::platform
