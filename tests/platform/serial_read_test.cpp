/*
 * Checks how SerialPort reads: when its three time-out values end a wait, how its read-ahead
 * buffer serves later calls, and what a hang-up or a closed port gives. Bytes come from the master
 * side of a pseudo-terminal, either before the read or from a second thread while it waits. Tests
 * that depend on what is buffered call WaitForInput first, because a write to the master may
 * return before the bytes are readable at the port.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>

#include "platform/pty_pair.h"
#include "platform/serial_port.h"

namespace rdr::platform {
namespace {

using test::PtyPair;
using test::WaitForInput;
using Clock = std::chrono::steady_clock;

constexpr uint32_t kAtOnce = ReadTimeouts::kReturnAtOnce;

int64_t MsSince(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

class SerialRead : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(pty.ok());
    ASSERT_TRUE(port.Open(pty.slavePath()));
  }

  // Time-outs only; the bytes come from the master side.
  uint32_t ReadWith(const ReadTimeouts& timeouts, uint8_t* buffer, uint32_t count) {
    // They stay in force for later reads, so a test that mixes modes sets them again.
    port.SetTimeouts(timeouts);
    return port.Read(buffer, count);
  }

  PtyPair pty;
  SerialPort port;
};

// With {0, 10, 100} and a count of 10 the total is 10 * 10 + 100 = 200 ms, and minMs 190 leaves a
// little slack. With {50, 0, 0} and bytes after 150 ms, minMs 130 shows that the 50 ms interval
// did not run before the first byte.
TEST_F(SerialRead, TimeoutsEndTheReadAsWin32Does) {
  // delayMs 0: the bytes are waiting before the read starts; otherwise they arrive that
  // long after it.
  struct Case {
    const char* name;
    ReadTimeouts timeouts;  // interval, multiplier, constant
    int delayMs;
    uint32_t written;
    uint32_t count;
    uint32_t expected;
    int64_t minMs;
    int64_t maxMs;
  } cases[] = {
      {"count already there", {0, 0, 5000}, 0, 8, 8, 8, 0, 1000},
      {"count arrives during the wait", {0, 0, 5000}, 100, 4, 4, 4, 80, 2500},
      {"total bounds an empty read", {0, 10, 100}, 0, 0, 10, 0, 190, 1500},
      {"total bounds a short read", {0, 0, 200}, 0, 3, 10, 3, 190, 1500},
      {"interval ends a short read", {50, 2, 5000}, 0, 3, 10, 3, 40, 1000},
      {"interval clock starts at the first byte", {50, 0, 0}, 150, 2, 10, 2, 130, 2500},
      {"interval after late bytes", {50, 2, 5000}, 150, 2, 10, 2, 130, 2500},
      {"at once with bytes buffered", {kAtOnce, 0, 0}, 0, 3, 10, 3, 0, 200},
      {"at once with nothing buffered", {kAtOnce, 0, 0}, 0, 0, 10, 0, 0, 200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string sent(c.written, 'x');
    std::thread writer;
    if (c.delayMs == 0) {
      ASSERT_TRUE(pty.WriteMaster(sent));
      ASSERT_TRUE(WaitForInput(static_cast<int>(port.NativeHandle()), c.written, 2000));
    } else {
      writer = std::thread([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(c.delayMs));
        pty.WriteMaster(sent);
      });
    }
    uint8_t buffer[64] = {};
    const auto start = Clock::now();
    const uint32_t got = ReadWith(c.timeouts, buffer, c.count);
    const int64_t elapsed = MsSince(start);
    // The thread refers to `c` and `sent`, so it must end before this iteration does; destroying a
    // joinable std::thread would also terminate the program.
    if (writer.joinable()) writer.join();
    EXPECT_EQ(got, c.expected);
    EXPECT_GE(elapsed, c.minMs);
    EXPECT_LE(elapsed, c.maxMs);
    // Leaves nothing behind for the next case, which uses the same port.
    port.Purge();
  }
}

TEST_F(SerialRead, OneByteReadsComeFromTheReadAhead) {
  uint8_t sent[200];
  // As 7 is odd, the 200 values are all different and a lost or repeated byte shows.
  for (size_t i = 0; i < sizeof sent; ++i) sent[i] = static_cast<uint8_t>(i * 7 + 1);
  ASSERT_TRUE(pty.WriteMaster(sent, sizeof sent));
  const int fd = static_cast<int>(port.NativeHandle());
  ASSERT_TRUE(WaitForInput(fd, sizeof sent, 2000));

  uint8_t byte = 0;
  ASSERT_EQ(ReadWith({0, 0, 1000}, &byte, 1), 1u);
  EXPECT_EQ(byte, sent[0]);
  // The first read took the whole chunk; the rest needs no wait on the terminal.
  EXPECT_EQ(test::PendingInput(fd), 0);
  // With nothing left in the terminal, these reads can be met only from the port's own buffer.
  port.SetTimeouts({kAtOnce, 0, 0});
  for (size_t i = 1; i < sizeof sent; ++i) {
    ASSERT_EQ(port.Read(&byte, 1), 1u) << i;
    EXPECT_EQ(byte, sent[i]) << i;
  }
  EXPECT_EQ(port.Read(&byte, 1), 0u);
}

TEST_F(SerialRead, PurgeAndCloseDropTheReadAhead) {
  struct Case {
    const char* name;
    void (*drop)(SerialPort& port, const char* path);
  } cases[] = {
      {"purge", [](SerialPort& p, const char*) { p.Purge(); }},
      {"close and reopen",
       [](SerialPort& p, const char* path) {
         // The fixture's own slave descriptor keeps the terminal alive, so this close is no
         // hang-up.
         p.Close();
         ASSERT_TRUE(p.Open(path));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(pty.WriteMaster("0123456789"));
    ASSERT_TRUE(WaitForInput(static_cast<int>(port.NativeHandle()), 10, 2000));
    uint8_t buffer[16] = {};
    ASSERT_EQ(ReadWith({0, 0, 1000}, buffer, 1), 1u);
    EXPECT_EQ(buffer[0], '0');
    c.drop(port, pty.slavePath());
    // '1' to '9' were read ahead and must be gone; the at-once mode reports that without waiting.
    EXPECT_EQ(ReadWith({kAtOnce, 0, 0}, buffer, sizeof buffer), 0u);
    // The port still reads what comes next.
    ASSERT_TRUE(pty.WriteMaster("ab"));
    ASSERT_EQ(ReadWith({0, 0, 1000}, buffer, 2), 2u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 2), "ab");
  }
}

TEST_F(SerialRead, ReadLongerThanTheReadAheadStreamsThrough) {
  std::string sent(kReadAheadSize + 1904, '\0');
  // A period of 251 does not line up with power-of-two blocks, so swapped or repeated ones show.
  for (size_t i = 0; i < sent.size(); ++i) sent[i] = static_cast<char>(i % 251);
  // Written from a second thread since the terminal holds a limited amount and the write may block
  // until the reader drains it.
  std::thread writer([&] { pty.WriteMaster(sent); });
  std::string got(sent.size(), '\0');
  const uint32_t count = static_cast<uint32_t>(sent.size());
  const uint32_t n = ReadWith({0, 0, 5000}, reinterpret_cast<uint8_t*>(got.data()), count);
  writer.join();
  EXPECT_EQ(n, count);
  EXPECT_EQ(got, sent);
}

TEST_F(SerialRead, AllByteValuesPassUnchanged) {
  // The values include 0x03, 0x0A, 0x0D, 0x11 and 0x13, which a terminal in its usual mode would
  // act on or change.
  std::string values(256, '\0');
  for (size_t i = 0; i < values.size(); ++i) values[i] = static_cast<char>(i);

  ASSERT_TRUE(pty.WriteMaster(values));
  std::string got(values.size(), '\0');
  EXPECT_EQ(ReadWith({50, 2, 2000}, reinterpret_cast<uint8_t*>(got.data()), 256), 256u);
  EXPECT_EQ(got, values);

  EXPECT_EQ(port.Write(reinterpret_cast<const uint8_t*>(values.data()), 256), 256u);
  EXPECT_EQ(pty.ReadMaster(256, 2000), values);
}

TEST_F(SerialRead, HangUpEndsAPendingReadPromptly) {
  // The interval-only and the no-time-out modes would wait without end for a first byte.
  const ReadTimeouts cases[] = {{0, 0, 10000}, {50, 0, 0}, {0, 0, 0}};
  for (const ReadTimeouts& timeouts : cases) {
    SCOPED_TRACE(testing::Message() << timeouts.interval << "/" << timeouts.totalMultiplier << "/"
                                    << timeouts.totalConstant);
    PtyPair line;
    ASSERT_TRUE(line.ok());
    SerialPort hungUp;
    ASSERT_TRUE(hungUp.Open(line.slavePath()));
    line.CloseSlave();
    hungUp.SetTimeouts(timeouts);

    std::promise<void> reading;
    std::thread closer([&] {
      // Holds the close back until the reader is about to call Read. Should it still land first,
      // the result is also 0.
      reading.get_future().wait();
      line.CloseMaster();
    });
    uint8_t buffer[16];
    const auto start = Clock::now();
    reading.set_value();
    EXPECT_EQ(hungUp.Read(buffer, sizeof buffer), 0u);
    EXPECT_LE(MsSince(start), 2000);
    closer.join();
    // Once hung up, every read ends at once.
    const auto again = Clock::now();
    EXPECT_EQ(hungUp.Read(buffer, sizeof buffer), 0u);
    EXPECT_LE(MsSince(again), 500);
    EXPECT_EQ(hungUp.Write(buffer, 4), 0u);
  }
}

TEST(SerialPortClosed, ReadAndWriteDoNothing) {
  SerialPort port;
  uint8_t buffer[4] = {};
  EXPECT_EQ(port.Read(buffer, sizeof buffer), 0u);
  EXPECT_EQ(port.Write(buffer, sizeof buffer), 0u);
  LineState state;
  EXPECT_FALSE(port.GetState(state));
  EXPECT_FALSE(port.SetState(state));
  port.Purge();
  port.SetBreak();
  port.ClearBreak();
  port.ClearDtr();
  port.ClearRts();
  port.Close();
  EXPECT_FALSE(port.IsOpen());
}

}  // namespace
}  // namespace rdr::platform
