// A hostile or broken peer against the exchange exports: a protocol switch in the middle of a
// continuous receive, data that ends where the host's memory ends, a reader that dribbles a
// long frame, answers whose length a text or a count byte cannot carry, a line that hangs up
// under an abort.
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <ctime>
#include <string>
#include <thread>

#include "sim_fixture.h"

namespace rdrtest {
namespace {

using rdrsim::Bytes;
using rdrsim::Protocol;
using Clock = std::chrono::steady_clock;

Bytes Text(const std::string& text) {
  return Bytes(text.begin(), text.end());
}

class LineInStep : public ReaderTest {
 protected:
  // Polls a receive-only export until something arrives or `ms` have passed; the count byte.
  // A continuous poll passes over one byte that starts no frame at a time.
  uint8_t PollBinary(uint8_t* out, int ms = 1000) {
    const Clock::time_point end = Clock::now() + std::chrono::milliseconds(ms);
    do {
      RDR_GetData(reader_, out);
      if (out[0] != 0) return out[0];
    } while (Clock::now() < end);
    return 0;
  }
  // Lets what the peer sent reach the host's port.
  static void Settle() { std::this_thread::sleep_for(std::chrono::milliseconds(60)); }
};

// The continuous receiver kept its half frame across a change of protocol, and the ascii
// receiver grew the same line position on: the rest of the frame was then read past the end
// of the line buffer.
TEST_F(LineInStep, ProtocolSwitchesMidFrameStartAfresh) {
  Open(Protocol::kBinary);
  RDR_SetCommContRcv(comm_, RDR_RECEIVE_CONTINUOUS);
  uint8_t out[1025] = {};
  Bytes head = {0x82, 0x00, 0x00};
  head.resize(13, 0x11);  // the header of 512 bytes and ten of them
  sim_->SendRaw(head);
  Settle();
  EXPECT_EQ(RDR_GetData(reader_, out)[0], 0);

  RDR_SetCommProtocol(comm_, RDR_PROTOCOL_ASCII);
  sim_->SendRaw(Bytes(1000, 'A'));
  Settle();
  RDR_GetData(reader_, out);
  EXPECT_EQ(out[0], 0) << "no line end yet";

  RDR_SetCommProtocol(comm_, RDR_PROTOCOL_BINARY);
  sim_->SendRaw(Bytes(502, 0x22));
  Settle();
  RDR_GetData(reader_, out);
  EXPECT_EQ(out[0], 0) << "the bytes of a frame whose start was given up are no frame";

  // The receiver is in step again: the next whole frame comes out as it was sent.
  sim_->SendRaw(Bytes{0x02, 0x00, 0x02, 0x5A, 0x5B, 0x02 ^ 0x5A ^ 0x5B, 0x03});
  ASSERT_EQ(PollBinary(out), 2);
  EXPECT_EQ(out[1], 0x5A);
  EXPECT_EQ(out[2], 0x5B);
}

// The explicit-length variants take `length` bytes of ascii data and read none beyond them,
// even where the host's memory ends right after.
TEST_F(LineInStep, ExplicitLengthDataEndsWhereTheHostsMemoryEnds) {
  Open(Protocol::kAscii);
  const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  void* map = mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(map, MAP_FAILED);
  uint8_t* pages = static_cast<uint8_t*>(map);
  ASSERT_EQ(mprotect(pages + page, page, PROT_NONE), 0);
  uint8_t* data = pages + page - 2;
  std::memcpy(data, "AB", 2);  // no terminating zero: the next byte is unreadable

  uint8_t out[1025] = {};
  int32_t length = 0;
  RDR_SendCommandGetData2(reader_, "pw", data, 2, out, &length);
  EXPECT_STREQ(reinterpret_cast<char*>(out), "OK");
  EXPECT_GT(RDR_SendCommand2(reader_, "pw", data, 2), 0);
  ASSERT_TRUE(sim_->WaitForCommands(2, 1000));
  EXPECT_EQ(sim_->Commands().front(), Text("pwAB"));
  munmap(map, 2 * page);
}

// A reader that sends a long frame's header at once and then one byte every 45 ms (within the
// gap allowed between two bytes) must not hold the call for the 2 ms a byte that a read's
// total allows: the call ends within its time-out, one gap and the frame's wire time.
TEST_F(LineInStep, ADribbledFrameEndsWithinTimeOutAndWireTime) {
  Open(Protocol::kBinary);
  sim_->Script(Text("q"), std::nullopt);
  constexpr int32_t kTimeoutMs = 100;
  std::atomic<bool> stop{false};
  std::thread dribbler([&] {
    if (!sim_->WaitForCommands(1, 2000)) return;
    sim_->SendRaw(Bytes{0x82, 0x00, 0x00});
    while (!stop) {
      sim_->SendRaw(Bytes{0x33});
      std::this_thread::sleep_for(std::chrono::milliseconds(45));
    }
  });
  uint8_t out[513] = {};
  const Clock::time_point start = Clock::now();
  RDR_SendCommandGetDataTimeout(reader_, "q", nullptr, out, kTimeoutMs);
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
  stop = true;
  dribbler.join();
  EXPECT_EQ(out[0], 0);
  // Time-out 100 ms, gap 50 ms, 517 bytes at 115200 baud 45 ms; the old bound was over 1 s.
  EXPECT_LT(took.count(), 600);
}

// Answers whose length a text or a count byte does not carry are still reported whole.
TEST_F(LineInStep, LengthsOfAnEmbeddedZeroAndOfFullFrames) {
  Open(Protocol::kAscii);
  sim_->Script(Text("q"), Bytes{'A', 'B', 0x00, 'C', 'D', '\r', '\n'});
  uint8_t out[1025] = {};
  int32_t length = 0;
  RDR_SendCommandGetData2(reader_, "q", nullptr, 0, out, &length);
  EXPECT_EQ(length, 5);
  EXPECT_EQ(RDR_GetResponseLength(reader_), 5);
  EXPECT_EQ(std::memcmp(out, "AB\0CD", 6), 0);
  RDR_CloseReader(reader_);
  reader_ = nullptr;
  RDR_CloseComm(comm_);
  comm_ = nullptr;

  Open(Protocol::kBinary);
  for (size_t size : {255u, 256u, 300u, 512u}) {
    sim_->Script(Text("q"), Bytes(size, 0x44));
    RDR_SendCommandGetData(reader_, "q", nullptr, out);
    EXPECT_EQ(out[0], size % 256) << size;
    EXPECT_EQ(RDR_GetResponseLength(reader_), static_cast<int32_t>(size));
    EXPECT_EQ(out[size], 0x44) << size;
  }
  sim_->Script(Text("q"), std::nullopt);
  RDR_SendCommandGetData(reader_, "q", nullptr, out);
  EXPECT_EQ(out[0], 0);
  EXPECT_EQ(RDR_GetResponseLength(reader_), 0) << "no answer";
  EXPECT_EQ(RDR_GetResponseLength(nullptr), 0);
}

// An abort on a line that has hung up ends at once instead of reading nothing in a loop
// until its time-out.
TEST_F(LineInStep, AbortOnAHungUpLineDoesNotSpin) {
  Open(Protocol::kAscii);
  RDR_SetCommTimeout(comm_, 300);  // the abort waits up to this long for the reader's "?"
  sim_->Stop();
  const std::clock_t cpu = std::clock();
  RDR_AbortContinuousRead(comm_);
  const double cpuMs = 1000.0 * static_cast<double>(std::clock() - cpu) / CLOCKS_PER_SEC;
  EXPECT_LT(cpuMs, 150.0);
}

}  // namespace
}  // namespace rdrtest
