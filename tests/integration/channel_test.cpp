// The channel's settings, sleep and wake-up, the 0x67 query and the port list.
#include <cstdlib>
#include <cstring>
#include <string>

#include "sim_fixture.h"

namespace rdrtest {
namespace {

using rdrsim::Protocol;

// Drives a serial channel against a simulated reader and checks both ends: what the getters report
// and what rate the simulator sees on the port. The fixture opens a binary channel at 115200 baud;
// tests then change settings on the host, on the reader or on both, and use the detect query to
// prove that the two still understand each other. The port list and version tests at the end need
// no reader and stand outside the fixture.
class Channel : public SimTest {
 protected:
  void OpenBinary() {
    StartReader(Reader(Protocol::kBinary, 115200));
    comm_ = OpenFixed(115200, 1);
    ASSERT_NE(comm_, nullptr);
  }
};

TEST_F(Channel, NullHandleGivesNeutralResults) {
  EXPECT_EQ(RDR_WakeupComm(nullptr), 0);
  EXPECT_EQ(RDR_GetCommDeviceHandle(nullptr), nullptr);
  EXPECT_EQ(RDR_SetCommProtocol(nullptr, RDR_PROTOCOL_BINARY), 1)
      << "normalised value, nothing stored";
  EXPECT_EQ(RDR_SetCommProtocol(nullptr, 7), 0);
  EXPECT_EQ(RDR_GetCommProtocol(nullptr), 0);
  EXPECT_EQ(RDR_GetCommBaudRate(nullptr), 0);
  EXPECT_EQ(RDR_GetCommContRcv(nullptr), 0);
  // Starts as text so that the empty string below must have been written by the call.
  char out[4] = "xx";
  EXPECT_EQ(RDR_DetectReader(nullptr, out), out);
  EXPECT_STREQ(out, "");
  EXPECT_EQ(RDR_DetectReader(nullptr, nullptr), nullptr);
  // These calls have no result to compare; the test passes by getting through them with a null
  // handle.
  RDR_CloseComm(nullptr);
  RDR_SleepComm(nullptr);
  RDR_SetCommBaudRate(nullptr, 9600);
  RDR_SetCommContRcv(nullptr, RDR_RECEIVE_CONTINUOUS);
  RDR_EmptyCommRcvBuffer(nullptr);
  RDR_CommExtFunction(nullptr, RDR_EXT_BREAK_ON);
}

TEST_F(Channel, ProtocolAndRateAreNormalised) {
  OpenBinary();
  EXPECT_EQ(RDR_SetCommProtocol(comm_, 2), RDR_PROTOCOL_ASCII);  // not a protocol
  EXPECT_EQ(RDR_GetCommProtocol(comm_), 0);
  // 600 is replaced by 9600, while the unusual 968571 below is accepted. HostBaud confirms that
  // the port itself changed and not just the stored number.
  RDR_SetCommBaudRate(comm_, 600);
  EXPECT_EQ(RDR_GetCommBaudRate(comm_), 9600);
  EXPECT_EQ(sim_->HostBaud(), 9600u);
  RDR_SetCommBaudRate(comm_, 968571);
  EXPECT_EQ(RDR_GetCommBaudRate(comm_), 968571);
  EXPECT_EQ(sim_->HostBaud(), 968571u);
}

TEST_F(Channel, DefaultTimeoutAppliesToLaterChannelsOnly) {
  // A null handle addresses the default. This must come before OpenBinary, after which the default
  // is expected to be kTestTimeoutMs.
  EXPECT_EQ(RDR_GetCommTimeout(nullptr), 300) << "the built-in default";
  OpenBinary();
  EXPECT_EQ(RDR_GetCommTimeout(comm_), kTestTimeoutMs);
  RDR_SetCommTimeout(comm_, 77);
  EXPECT_EQ(RDR_GetCommTimeout(comm_), 77);
  EXPECT_EQ(RDR_GetCommTimeout(nullptr), kTestTimeoutMs);
  RDR_SetCommTimeout(nullptr, 55);
  EXPECT_EQ(RDR_GetCommTimeout(comm_), 77) << "an existing channel keeps its value";
  // Close first, because assigning comm_ again would lose the handle of the old channel. The new
  // one must pick up the 55 set through the null handle.
  RDR_CloseComm(comm_);
  comm_ = OpenFixed(115200, 1);
  ASSERT_NE(comm_, nullptr);
  EXPECT_EQ(RDR_GetCommTimeout(comm_), 55);
}

TEST_F(Channel, SleepReleasesThePortAndWakeupTakesItBack) {
  OpenBinary();
  EXPECT_NE(RDR_GetCommDeviceHandle(comm_), nullptr);
  // The handle carries a file descriptor; 0 to 2 are normally the standard streams, so an opened
  // port is expected at 3 or above.
  EXPECT_GE(reinterpret_cast<intptr_t>(RDR_GetCommDeviceHandle(comm_)), 3);
  RDR_SleepComm(comm_);
  EXPECT_EQ(RDR_GetCommDeviceHandle(comm_), nullptr);
  char out[4];
  EXPECT_STREQ(RDR_DetectReader(comm_, out), "") << "a sleeping channel answers nothing";
  // The rate is set while the port is released, and the simulated reader moves to 57600 as well.
  // The detect query after waking succeeds only if the wake-up applies the stored rate instead of
  // the earlier 115200.
  RDR_SetCommBaudRate(comm_, 57600);
  sim_->Update(Reader(Protocol::kBinary, 57600));
  ASSERT_EQ(RDR_WakeupComm(comm_), 1);
  EXPECT_NE(RDR_GetCommDeviceHandle(comm_), nullptr);
  EXPECT_EQ(RDR_GetCommBaudRate(comm_), 57600);
  EXPECT_STREQ(RDR_DetectReader(comm_, out), "\x05") << "the stored rate and protocol";
  EXPECT_EQ(RDR_WakeupComm(comm_), 1) << "waking an awake channel reopens it";
  EXPECT_STREQ(RDR_DetectReader(comm_, out), "\x05");
}

TEST_F(Channel, DetectReader) {
  rdrsim::ReaderSettings settings = Reader(Protocol::kAscii, 38400);
  settings.detectByte = 0x3A;
  StartReader(settings);
  comm_ = OpenFixed(38400, 0);
  ASSERT_NE(comm_, nullptr);
  char out[4];
  EXPECT_STREQ(RDR_DetectReader(comm_, out), "\x3A");

  settings.protocol = Protocol::kBinary;
  settings.detectByte = 0x00;
  sim_->Update(settings);
  // Update changed only the reader's side, so the host has to be switched to binary separately.
  RDR_SetCommProtocol(comm_, RDR_PROTOCOL_BINARY);
  // The answer is returned as a string, where a byte of 0 is the terminator itself. It therefore
  // reads the same as silence, and it must also replace the 0x3A left in out.
  EXPECT_STREQ(RDR_DetectReader(comm_, out), "") << "an answer of 0 is no answer";
}

TEST_F(Channel, ContRcvIsKeptAcrossDrain) {
  OpenBinary();
  RDR_SetCommContRcv(comm_, RDR_RECEIVE_CONTINUOUS);
  RDR_EmptyCommRcvBuffer(comm_);
  EXPECT_EQ(RDR_GetCommContRcv(comm_), 2);
  RDR_SetCommContRcv(comm_, 9);
  EXPECT_EQ(RDR_GetCommContRcv(comm_), 9) << "stored unchanged";
}

TEST_F(Channel, ModemLinesAndBreakOnAPtyFailQuietly) {
  OpenBinary();
  // A pseudo-terminal has no real modem lines, so these requests may fail. What counts is that the
  // channel can still exchange data afterwards.
  for (uint32_t code : {3u, 4u, 5u, 6u, 7u, 8u, 9u}) RDR_CommExtFunction(comm_, code);
  char out[4];
  EXPECT_STREQ(RDR_DetectReader(comm_, out), "\x05") << "the line still works";
}

TEST(PortList, ExportAnswersWithAListOrUnavailable) {
  char list[4096];
  // The fill ensures that any zero found below was put there by the call.
  std::memset(list, 0x55, sizeof list);
  const uint8_t result = RDR_DetectSerialPort(list, sizeof list);
  // Both results are accepted because the outcome depends on the machine running the test.
  ASSERT_TRUE(result == 0 || result == 1) << int(result);
  // The list is well formed: names, each ended by a zero, then an empty entry.
  size_t i = 0;
  while (list[i] != 0) i += std::strlen(list + i) + 1;
  // With two names of 12 characters, i goes 0, 13, 26 and stops on the empty entry, which must
  // still lie inside the buffer.
  EXPECT_LT(i, sizeof list);
  EXPECT_EQ(RDR_DetectSerialPort(nullptr, 100), 2);
  EXPECT_EQ(RDR_DetectSerialPort(list, 0), 2);
}

TEST(Version, NumberAndText) {
  EXPECT_EQ(RDR_GetDLLVersion(), 4155);
  char buffer[8];
  // Seven characters and the terminator fill the 8 bytes exactly; a longer version text needs a
  // larger buffer here.
  EXPECT_EQ(RDR_GetDLLVersionStr(buffer), buffer);
  EXPECT_STREQ(buffer, "4.1.5.5");
  // Given null, the call allocates the text itself and the caller must release it with free.
  char* block = RDR_GetDLLVersionStr(nullptr);
  ASSERT_NE(block, nullptr);
  EXPECT_STREQ(block, "4.1.5.5");
  std::free(block);
}

}  // namespace
}  // namespace rdrtest
