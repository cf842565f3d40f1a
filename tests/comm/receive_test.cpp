// The receivers against bytes written on the other end of a pseudo-terminal.
#include <gtest/gtest.h>
#include <pty.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "comm/comm_serial.h"

namespace rdr {
namespace {

using Bytes = std::vector<uint8_t>;

// A length no receiver hands out: one it leaves unset shows.
constexpr size_t kUnset = SIZE_MAX;

// Polls `done` until it holds or `ms` have passed: the pty hands bytes over asynchronously.
template <class Done>
bool Eventually(Done done, int ms = 1000) {
  for (int i = 0; i < ms; ++i) {
    if (done()) return true;
    usleep(1000);
  }
  return done();
}

class Receive : public ::testing::Test {
 protected:
  void SetUp() override {
    int slave = -1;
    char name[128];
    ASSERT_EQ(openpty(&master_, &slave, name, nullptr, nullptr), 0);
    slave_ = slave;  // held open so the line stays up while the channel reopens
    ASSERT_TRUE(comm_.Open(name));
    comm_.commTimeout = 200;
  }
  void TearDown() override {
    comm_.Close();
    close(slave_);
    close(master_);
  }
  void Send(const Bytes& bytes) {
    ASSERT_EQ(write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  void Send(const std::string& text) { Send(Bytes(text.begin(), text.end())); }
  Bytes Frame() {
    uint8_t buffer[kMaxBinaryPayload];
    size_t length = kUnset;
    comm_.ReceiveFrame(buffer, &length);
    EXPECT_LE(length, sizeof buffer);
    const size_t n = length <= sizeof buffer ? length : 0;
    return Bytes(buffer, buffer + n);
  }
  // Polls once: true when nothing complete came and `kept` bytes wait in the channel.
  bool NothingYet(int32_t kept) {
    const bool empty = Frame().empty();
    return empty && comm_.linePos == kept;
  }
  std::string Text() {
    char buffer[kLineMax + 1];
    comm_.ReceiveText(buffer);
    return buffer;
  }

  int master_ = -1;
  int slave_ = -1;
  CCommSerial comm_;
};

TEST_F(Receive, BinaryFrames) {
  comm_.commProtocol = RDR_PROTOCOL_BINARY;
  Send(Bytes{0x02, 0x00, 0x03, 0x41, 0x42, 0x43, 0x43, 0x03});
  EXPECT_EQ(Frame(), (Bytes{0x41, 0x42, 0x43}));

  comm_.binFlagMode = 1;
  Send(Bytes{0x02, 0x00, 0x04, 0x01, 0x41, 0x42, 0x43, 0x45, 0x03});
  EXPECT_EQ(Frame(), (Bytes{0x41, 0x42, 0x43}));
  EXPECT_EQ(comm_.TakeBinFlag(), 0x01);
  EXPECT_EQ(comm_.TakeBinFlag(), 0xFF) << "each flag byte is reported once";
}

TEST_F(Receive, BadFramesAreDroppedAndTheNextOneTaken) {
  comm_.commProtocol = RDR_PROTOCOL_BINARY;
  const Bytes good = {0x02, 0x00, 0x01, 0x5A, 0x5B, 0x03};
  // A complete frame with a wrong check or end byte is dropped within the same call.
  const std::vector<Bytes> bad = {
      {0x02, 0x00, 0x01, 0x5A, 0x00, 0x03},
      {0x02, 0x00, 0x01, 0x5A, 0x5B, 0x04},
  };
  for (const Bytes& frame : bad) {
    Bytes both = frame;
    both.insert(both.end(), good.begin(), good.end());
    Send(both);
    EXPECT_EQ(Frame(), Bytes{0x5A});
  }
  // A frame for another address leaves its payload and trailer as stray bytes, one call
  // each, before the next frame.
  Bytes both = {0x02, 0x05, 0x01, 0x5A, 0x5E, 0x03};
  both.insert(both.end(), good.begin(), good.end());
  Send(both);
  for (int stray = 0; stray < 3; ++stray) EXPECT_TRUE(Frame().empty()) << stray;
  EXPECT_EQ(Frame(), Bytes{0x5A});
}

// Read time-outs as on Win32: a complete answer is handed out when its last byte arrives,
// and a reader that stops in the middle costs the 50 ms interval, not the response time-out.
TEST_F(Receive, TimeOutsEndAtTheAnswerNotAfterIt) {
  using Clock = std::chrono::steady_clock;
  comm_.commTimeout = 3000;
  const auto Elapsed = [](Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
  };
  // Ten answers in a row: an interval wait after each would add up to half a second.
  constexpr int kAnswers = 10;
  comm_.commProtocol = RDR_PROTOCOL_BINARY;
  auto start = Clock::now();
  for (int i = 0; i < kAnswers; ++i) {
    Send(Bytes{0x02, 0x00, 0x01, 0x5A, 0x5B, 0x03});
    EXPECT_EQ(Frame(), Bytes{0x5A});
  }
  EXPECT_LT(Elapsed(start), 250) << "no interval wait after a complete frame";

  Send(Bytes{0x02, 0x00, 0x04, 0x5A});
  start = Clock::now();
  EXPECT_TRUE(Frame().empty());
  EXPECT_GE(Elapsed(start), 45);
  EXPECT_LT(Elapsed(start), 1000) << "a broken answer must not cost the whole time-out";

  comm_.commProtocol = RDR_PROTOCOL_ASCII;
  start = Clock::now();
  for (int i = 0; i < kAnswers; ++i) {
    Send("OK\r\n");
    EXPECT_EQ(Text(), "OK");
  }
  EXPECT_LT(Elapsed(start), 250) << "no interval wait after CR LF";
}

TEST_F(Receive, AsciiLines) {
  Send("\r\nOK\r\n");
  EXPECT_EQ(Text(), "OK");
  const std::string longLine(1030, 'z');
  Send(longLine + "\r\n");
  EXPECT_EQ(Text(), longLine.substr(0, 1024));
  EXPECT_EQ(Text(), longLine.substr(1024));
  // A lone LF does not end a line; the characters wait for the rest of it.
  Send("AB\n");
  EXPECT_EQ(Text(), "");
  Send("C\r\n");
  EXPECT_EQ(Text(), "AB\nC");
}

TEST_F(Receive, ContinuousFrameOverThreePolls) {
  comm_.commProtocol = RDR_PROTOCOL_BINARY;
  comm_.contRcv = RDR_RECEIVE_CONTINUOUS;
  const Bytes frame = {0x02, 0x00, 0x03, 0x41, 0x42, 0x43, 0x43, 0x03};
  Send(Bytes(frame.begin(), frame.begin() + 2));
  EXPECT_TRUE(Eventually([&] { return NothingYet(2); }));
  Send(Bytes(frame.begin() + 2, frame.begin() + 5));
  EXPECT_TRUE(Eventually([&] { return NothingYet(5); }));
  Send(Bytes(frame.begin() + 5, frame.end()));
  Bytes got;
  EXPECT_TRUE(Eventually([&] {
    got = Frame();
    return !got.empty();
  }));
  EXPECT_EQ(got, (Bytes{0x41, 0x42, 0x43}));
}

TEST_F(Receive, ContinuousAsciiLineAndFullBuffer) {
  comm_.contRcv = RDR_RECEIVE_CONTINUOUS;
  Send("12");
  EXPECT_TRUE(Eventually([&] { return Text().empty() && comm_.linePos == 2; }));
  Send("34\r\n");
  std::string line;
  EXPECT_TRUE(Eventually([&] { return !(line = Text()).empty(); }));
  EXPECT_EQ(line, "1234");
  // A reader that streams without line ends never overruns the line buffer.
  Send(std::string(1100, 'q'));
  EXPECT_TRUE(Eventually([&] { return !(line = Text()).empty(); }));
  EXPECT_EQ(line, std::string(1024, 'q'));
}

// linePos is a public int32 field a host can write; a negative one is an empty line, never an
// index in front of the buffer.
TEST_F(Receive, NegativeLinePositionCountsAsAnEmptyLine) {
  comm_.linePos = -3;
  Send("ok\r\n");
  EXPECT_EQ(Text(), "ok");
  EXPECT_EQ(comm_.linePos, 0);
}

TEST_F(Receive, RawModeHandsOutWhatIsThere) {
  comm_.contRcv = RDR_RECEIVE_RAW;
  EXPECT_EQ(Text(), "");
  Send(Bytes{0x10, 0x00, 0x20});
  char buffer[kLineMax + 1];
  size_t length = 0;
  EXPECT_TRUE(Eventually([&] {
    length = comm_.ReceiveText(buffer);
    return buffer[0] != 0;
  }));
  EXPECT_EQ(static_cast<uint8_t>(buffer[0]), 3);
  EXPECT_EQ(length, 4u) << "count byte and bytes";
  EXPECT_EQ(Bytes(buffer + 1, buffer + 4), (Bytes{0x10, 0x00, 0x20}));
}

}  // namespace
}  // namespace rdr

namespace rdr {
namespace {

TEST_F(Receive, NormalReceiveAfterAPartialContinuousFrameStartsAfresh) {
  comm_.commProtocol = RDR_PROTOCOL_BINARY;
  comm_.contRcv = RDR_RECEIVE_CONTINUOUS;
  Send(Bytes{0x02, 0x00, 0x03, 0x41});
  EXPECT_TRUE(Eventually([&] { return NothingYet(4); }));
  comm_.contRcv = 0;  // as the send-and-receive exports do for their own answer
  // 42 03 would pass as the held frame's trailer and hand out two bytes never received.
  Send(Bytes{0x42, 0x03, 0x02, 0x00, 0x01, 0x5A, 0x5B, 0x03});
  Bytes got;
  EXPECT_TRUE(Eventually([&] {
    got = Frame();
    return !got.empty();
  }));
  EXPECT_EQ(got, Bytes{0x5A}) << "the rest of the broken frame is passed over";
}

}  // namespace
}  // namespace rdr

#include <atomic>
#include <thread>

namespace rdr {
namespace {

// A peer that keeps writing `bytes` every few milliseconds until stopped (at most 5 s).
class Flood {
 public:
  Flood(int fd, Bytes bytes)
      : thread_([this, fd, bytes] {
          for (int i = 0; i < 1000 && !stop_; ++i) {
            if (write(fd, bytes.data(), bytes.size()) < 0) return;
            usleep(5000);
          }
        }) {}
  ~Flood() {
    stop_ = true;
    thread_.join();
  }

 private:
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

int64_t MillisecondsOf(void (*receive)(CCommSerial&), CCommSerial& comm) {
  const auto start = std::chrono::steady_clock::now();
  receive(comm);
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                               start)
      .count();
}

// Peers that never let an answer complete cannot hold a receive beyond its time-out.
TEST_F(Receive, EndlessPeersDoNotHoldTheCall) {
  comm_.commBaudRate = 115200;
  {
    Flood lineEnds(master_, Bytes{0x0D});
    EXPECT_LT(MillisecondsOf(
                  [](CCommSerial& c) {
                    char text[kLineMax + 1];
                    c.ReceiveText(text);
                  },
                  comm_),
              1500)
        << "line ends alone";
  }
  comm_.commProtocol = RDR_PROTOCOL_BINARY;
  {
    Flood badFrames(master_, Bytes{0x02, 0x01, 0x01, 0x5A, 0x5A, 0x03});
    EXPECT_LT(MillisecondsOf(
                  [](CCommSerial& c) {
                    uint8_t frame[kMaxBinaryPayload];
                    size_t length = 0;
                    c.ReceiveFrame(frame, &length);
                  },
                  comm_),
              1500)
        << "frames for another station";
  }
}

// A flag-mode frame begun in continuous mode, then a normal receive with a long burst behind
// it: the burst may not run into the caller's 512 bytes.
TEST_F(Receive, StaleContinuousStateCannotOverrunTheCaller) {
  comm_.commProtocol = RDR_PROTOCOL_BINARY;
  comm_.binFlagMode = 1;
  comm_.contRcv = RDR_RECEIVE_CONTINUOUS;
  Send(Bytes{0x02, 0x00});
  EXPECT_TRUE(Eventually([&] { return NothingYet(2); }));
  comm_.contRcv = 0;
  Send(Bytes(700, 0x41));
  uint8_t frame[kMaxBinaryPayload];
  size_t length = kUnset;
  comm_.ReceiveFrame(frame, &length);
  EXPECT_EQ(length, 0u);
}

}  // namespace
}  // namespace rdr
