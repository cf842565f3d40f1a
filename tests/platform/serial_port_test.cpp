/*
 * Exercises a SerialPort's opening, locking, line state and modem lines against the slave end of a
 * PtyPair. The port opens the slave by path while the test keeps its own two descriptors, through
 * which it sees what the port did to the terminal: the exclusive flag, the output speed and the
 * bytes that pass. Tests that need a terminal build their own pair, so no terminal state carries
 * over from one to the next.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "platform/pty_pair.h"
#include "platform/serial_port.h"

namespace rdr::platform {
namespace {

using test::PtyPair;

TEST(SerialPortOpen, RejectsWhatIsNoTerminal) {
  // The prefix alone takes this five characters past kMaxDevicePath, whatever its value.
  const std::string tooLong = "/dev/" + std::string(kMaxDevicePath, 'x');
  const char* cases[] = {nullptr, "", "/nonexistent/ttyX", "/dev/null", tooLong.c_str()};
  for (const char* path : cases) {
    SCOPED_TRACE(path == nullptr ? "null" : path);
    SerialPort port;
    EXPECT_FALSE(port.Open(path));
    EXPECT_FALSE(port.IsOpen());
    EXPECT_EQ(port.NativeHandle(), 0);
  }
}

TEST(SerialPortOpen, SecondOpenFailsUntilTheFirstCloses) {
  PtyPair pty;
  ASSERT_TRUE(pty.ok());
  SerialPort first;
  SerialPort second;
  ASSERT_TRUE(first.Open(pty.slavePath()));
  EXPECT_FALSE(second.Open(pty.slavePath()));
  // A failed open leaves the holder's exclusive flag alone.
  int exclusive = 0;
  ASSERT_EQ(ioctl(pty.slave(), TIOCGEXCL, &exclusive), 0);
  EXPECT_EQ(exclusive, 1);

  // The lock has to hold between processes too. The child reports through its exit status, 0 for a
  // refused open, and leaves with _exit so that exit handlers and buffered output inherited from
  // the parent are not run or flushed twice.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    SerialPort other;
    _exit(other.Open(pty.slavePath()) ? 1 : 0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  // WEXITSTATUS means something only after a normal exit; a crashed child stops the test here.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "another process opened the port too";

  first.Close();
  // The flag is gone although our own slave descriptor keeps the terminal open.
  ASSERT_EQ(ioctl(pty.slave(), TIOCGEXCL, &exclusive), 0);
  EXPECT_EQ(exclusive, 0);
  EXPECT_TRUE(second.Open(pty.slavePath()));
}

TEST(SerialPortOpen, ReopeningAnOpenPortStartsFromClosed) {
  PtyPair pty;
  ASSERT_TRUE(pty.ok());
  SerialPort port;
  ASSERT_TRUE(port.Open(pty.slavePath()));
  // Its own lock is released first, so the same device opens again.
  ASSERT_TRUE(port.Open(pty.slavePath()));
  SerialPort other;
  // Refused, so the reopened port holds the lock again.
  EXPECT_FALSE(other.Open(pty.slavePath()));
  port.Close();
  EXPECT_TRUE(other.Open(pty.slavePath()));
}

TEST(SerialPortOpen, HandleStaysAboveTheStandardDescriptors) {
  PtyPair pty;
  ASSERT_TRUE(pty.ok());
  SerialPort port;
  EXPECT_EQ(port.NativeHandle(), 0);

  // With descriptor 0 free, open() hands it out first.
  const int savedInput = fcntl(0, F_DUPFD_CLOEXEC, 10);
  close(0);
  const bool opened = port.Open(pty.slavePath());
  // F_GETFD fails on a closed descriptor, so a negative result means the port left nothing at 0.
  const bool zeroStillFree = fcntl(0, F_GETFD) < 0;
  if (savedInput >= 0) {
    dup2(savedInput, 0);
    close(savedInput);
  }
  ASSERT_TRUE(opened);
  EXPECT_TRUE(zeroStillFree);
  EXPECT_GE(port.NativeHandle(), 3);
  EXPECT_GE(fcntl(static_cast<int>(port.NativeHandle()), F_GETFD) & FD_CLOEXEC, 1);

  port.Close();
  EXPECT_EQ(port.NativeHandle(), 0);
}

TEST(SerialPortState, RateReachesTheLine) {
  PtyPair pty;
  ASSERT_TRUE(pty.ok());
  SerialPort port;
  ASSERT_TRUE(port.Open(pty.slavePath()));
  // The four cases cover all combinations of DTR and RTS, and 968571 is a rate outside the
  // standard Bxxx constants.
  const LineState cases[] = {
      {968571, true, false}, {115200, false, true}, {9600, true, true}, {460800, false, false}};
  for (const LineState& wanted : cases) {
    SCOPED_TRACE(wanted.baudRate);
    ASSERT_TRUE(port.SetState(wanted));
    EXPECT_EQ(test::MasterOutputSpeed(pty.master()), wanted.baudRate);
    LineState got;
    ASSERT_TRUE(port.GetState(got));
    EXPECT_EQ(got.baudRate, wanted.baudRate);
    EXPECT_EQ(got.dtrEnable, wanted.dtrEnable);
    EXPECT_EQ(got.rtsEnable, wanted.rtsEnable);
  }
}

TEST(SerialPortState, RefusedRateKeepsThePreviousState) {
  PtyPair pty;
  ASSERT_TRUE(pty.ok());
  SerialPort port;
  ASSERT_TRUE(port.Open(pty.slavePath()));
  ASSERT_TRUE(port.SetState({57600, true, false}));
  // Rate 0 would mean "hang up" to a terminal.
  EXPECT_FALSE(port.SetState({0, false, true}));
  EXPECT_EQ(test::MasterOutputSpeed(pty.master()), 57600u);
  LineState got;
  ASSERT_TRUE(port.GetState(got));
  EXPECT_EQ(got.baudRate, 57600u);
  EXPECT_TRUE(got.dtrEnable);
  EXPECT_FALSE(got.rtsEnable);
}

TEST(SerialPortState, OpenStartsAtTheDefaultLineState) {
  PtyPair pty;
  ASSERT_TRUE(pty.ok());
  SerialPort port;
  ASSERT_TRUE(port.Open(pty.slavePath()));
  const LineState defaults{};
  LineState got;
  ASSERT_TRUE(port.GetState(got));
  EXPECT_EQ(got.baudRate, defaults.baudRate);
  EXPECT_EQ(got.dtrEnable, defaults.dtrEnable);
  EXPECT_EQ(got.rtsEnable, defaults.rtsEnable);
  EXPECT_EQ(test::MasterOutputSpeed(pty.master()), defaults.baudRate);
}

TEST(SerialPortLines, ModemLinesAndBreakFailQuietlyOnAPty) {
  PtyPair pty;
  ASSERT_TRUE(pty.ok());
  SerialPort port;
  ASSERT_TRUE(port.Open(pty.slavePath()));
  port.SetBreak();
  port.ClearBreak();
  port.ClearDtr();
  port.ClearRts();
  EXPECT_TRUE(port.SetState({19200, false, true}));

  // The line still carries bytes both ways.
  const uint8_t ping[] = {'p', 'i', 'n', 'g'};
  EXPECT_EQ(port.Write(ping, sizeof ping), 4u);
  EXPECT_EQ(pty.ReadMaster(4, 2000), "ping");
  ASSERT_TRUE(pty.WriteMaster("pong"));
  uint8_t got[4] = {};
  // The total bound is 2 * 4 + 1000 = 1008 ms for these four bytes.
  port.SetTimeouts({50, 2, 1000});
  EXPECT_EQ(port.Read(got, sizeof got), 4u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(got), 4), "pong");
}

}  // namespace
}  // namespace rdr::platform
