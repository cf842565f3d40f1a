// Opening a channel: fixed settings and probing.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "sim_fixture.h"

namespace rdrtest {
namespace {

using rdrsim::Protocol;

// True when nobody holds the port: a fresh exclusive lock on it succeeds.
bool PortIsFree(const char* path) {
  // O_NONBLOCK keeps the open from waiting on a terminal line, and O_NOCTTY keeps the port from
  // becoming the test process's controlling terminal.
  const int fd = open(path, O_RDWR | O_NOCTTY | O_NONBLOCK);
  // A path that cannot be opened counts as not free, so a vanished port fails the checks that
  // expect a free one.
  if (fd < 0) return false;
  // An flock belongs to the open file, not to the process, so this attempt conflicts with a lock
  // held by a channel in the same process. LOCK_NB makes a held lock fail at once, and the close
  // below gives up a lock that was won, so the check leaves the port as it found it.
  const bool free = flock(fd, LOCK_EX | LOCK_NB) == 0;
  close(fd);
  return free;
}

class FixedOpen : public SimTest {};

TEST_F(FixedOpen, ReaderThatAnswersTheProbe) {
  // With fixed settings both flag values must give the same result, so the two loops make four
  // rounds, each with a newly started reader and a channel that is closed before the next round.
  for (int32_t flags : {0, 4}) {
    for (Protocol protocol : {Protocol::kAscii, Protocol::kBinary}) {
      StartReader(Reader(protocol, 57600));
      const uint8_t wire = protocol == Protocol::kBinary ? 1 : 0;
      comm_ = OpenFixed(57600, wire, flags);
      ASSERT_NE(comm_, nullptr) << "flags " << flags << " protocol " << int(wire);
      EXPECT_EQ(RDR_GetCommBaudRate(comm_), 57600);
      EXPECT_EQ(RDR_GetCommProtocol(comm_), wire);
      EXPECT_EQ(RDR_GetCommContRcv(comm_), 0);
      RDR_CloseComm(comm_);
      comm_ = nullptr;
    }
  }
}

TEST_F(FixedOpen, ReaderThatTalksByItself) {
  rdrsim::ReaderSettings settings = Reader(Protocol::kBinary, 19200);
  // With probes unanswered, the frames the reader streams unasked are the only sign of life the
  // open can accept.
  settings.answersProbes = false;
  StartReader(settings);
  sim_->StartStreaming({0x12, 0x34}, 10);
  comm_ = OpenFixed(19200, 1);
  EXPECT_NE(comm_, nullptr);
}

TEST_F(FixedOpen, SilentReaderGivesNullAndLeavesNothingOpen) {
  rdrsim::ReaderSettings settings = Reader(Protocol::kAscii, 9600);
  settings.answersProbes = false;
  StartReader(settings);
  // The reader is silent under either protocol, and the lock check after each try shows that the
  // failed open released the port.
  for (uint8_t protocol : {0, 1}) {
    EXPECT_EQ(OpenFixed(9600, protocol), nullptr);
    EXPECT_TRUE(PortIsFree(Port()));
  }
  // The wrong rate: the reader hears only noise.
  sim_->Update(Reader(Protocol::kAscii, 9600));
  // These settings are built anew without the silence from above, so only the rate, 115200 against
  // the reader's 9600, keeps the two apart.
  EXPECT_EQ(OpenFixed(115200, 0), nullptr);
}

TEST_F(FixedOpen, PortIsExclusiveWhileOpen) {
  StartReader(Reader(Protocol::kBinary, 9600));
  comm_ = OpenFixed(9600, 1);
  ASSERT_NE(comm_, nullptr);
  EXPECT_FALSE(PortIsFree(Port()));
  // The result is not stored: comm_ must keep the first handle, which the close below needs.
  EXPECT_EQ(OpenFixed(9600, 1), nullptr) << "a second open of an open port fails";
  RDR_CloseComm(comm_);
  comm_ = nullptr;
  EXPECT_TRUE(PortIsFree(Port()));
}

TEST_F(FixedOpen, PortNames) {
  StartReader(Reader(Protocol::kBinary, 9600));
  // A name without "/" is taken under /dev.
  const std::string underDev = std::string(Port()).substr(5);
  // Dropping five characters takes off "/dev/", so "/dev/pts/3" becomes "pts/3". The full name is
  // opened first, so that a failure of the short one can be laid to the name and not to the
  // reader.
  comm_ = OpenFixed(9600, 1);
  ASSERT_NE(comm_, nullptr);
  RDR_CloseComm(comm_);
  ReaderConfig config{9600, RDR_PROTOCOL_BINARY, 0, {0, 0}};
  comm_ = RDR_OpenComm(underDev.c_str(), RDR_COMM_FIXED, &config);
  ASSERT_NE(comm_, nullptr) << underDev;
  RDR_CloseComm(comm_);
  comm_ = nullptr;

  const std::string tooLong = std::string(Port()) + std::string(128, '/');
  // Each of these four opens must return null: an overlong name, a device that does not exist, no
  // name, and fixed settings without a config. The lock check at the end shows that none of them
  // left the port held.
  EXPECT_EQ(RDR_OpenComm(tooLong.c_str(), RDR_COMM_FIXED, &config), nullptr);
  EXPECT_EQ(RDR_OpenComm("/dev/rdr-no-such-port", RDR_COMM_FIXED, &config), nullptr);
  EXPECT_EQ(RDR_OpenComm(nullptr, RDR_COMM_FIXED, &config), nullptr);
  EXPECT_EQ(RDR_OpenComm(Port(), RDR_COMM_FIXED, nullptr), nullptr);
  EXPECT_TRUE(PortIsFree(Port()));
}

// The first three fields describe the simulated reader; flags goes to RDR_OpenComm as it stands.
struct ProbeCase {
  Protocol protocol;
  uint32_t baud;
  bool flagByte;
  int32_t flags;
};

// GoogleTest finds this by argument-dependent lookup and uses it to show the parameter in its
// messages.
void PrintTo(const ProbeCase& c, std::ostream* os) {
  *os << (c.protocol == Protocol::kBinary ? "binary " : "ascii ") << c.baud
      << (c.flagByte ? " flag byte" : "") << " flags " << c.flags;
}

// GoogleTest allows only letters, digits and underscores in these names and wants them unique, so
// this text has no spaces and carries all four fields: {kBinary, 115200, true, 3} becomes
// "Binary115200FlagFlags3".
std::string Name(const ::testing::TestParamInfo<ProbeCase>& info) {
  const ProbeCase& c = info.param;
  return std::string(c.protocol == Protocol::kBinary ? "Binary" : "Ascii") +
         std::to_string(c.baud) + (c.flagByte ? "Flag" : "") + "Flags" + std::to_string(c.flags);
}

class Probe : public SimTest, public ::testing::WithParamInterface<ProbeCase> {};

TEST_P(Probe, FindsRateAndProtocol) {
  const ProbeCase& c = GetParam();
  rdrsim::ReaderSettings settings = Reader(c.protocol, c.baud, c.flagByte);
  // The "pr" answer in the binary protocol must begin with 0 or 1 for flags 2.
  settings.userportBytes = {0x01};
  StartReader(settings);
  // No config is passed, so the rate and protocol can come only from probing.
  comm_ = RDR_OpenComm(Port(), c.flags, nullptr);
  ASSERT_NE(comm_, nullptr);
  EXPECT_EQ(RDR_GetCommBaudRate(comm_), static_cast<int32_t>(c.baud));
  const bool binary = c.protocol == Protocol::kBinary;
  EXPECT_EQ(RDR_GetCommProtocol(comm_), binary ? 1 : 0);
  // The getters above report what the library believes; this asks the simulator for the rate at
  // which the host's side really runs.
  EXPECT_EQ(sim_->HostBaud(), c.baud);
}

// Each of the four rates appears with both protocols, the flag byte with binary readers only.
INSTANTIATE_TEST_SUITE_P(RatesAndProtocols, Probe,
                         ::testing::Values(ProbeCase{Protocol::kAscii, 9600, false, 1},
                                           ProbeCase{Protocol::kBinary, 9600, false, 1},
                                           ProbeCase{Protocol::kAscii, 57600, false, 3},
                                           ProbeCase{Protocol::kBinary, 57600, true, 1},
                                           ProbeCase{Protocol::kAscii, 115200, false, 5},
                                           ProbeCase{Protocol::kBinary, 115200, false, 2},
                                           ProbeCase{Protocol::kBinary, 115200, true, 3},
                                           ProbeCase{Protocol::kAscii, 460800, false, 2},
                                           ProbeCase{Protocol::kBinary, 460800, false, 5},
                                           ProbeCase{Protocol::kBinary, 460800, true, 1}),
                         Name);

class ProbeRules : public SimTest {};

TEST_F(ProbeRules, FlagByteReaderIsDetected) {
  StartReader(Reader(Protocol::kBinary, 115200, true));
  comm_ = RDR_OpenComm(Port(), RDR_COMM_PROBE_QUERY, nullptr);
  ASSERT_NE(comm_, nullptr);
  char out[4];
  // The answer is compared as a C string, one byte of value 5 and its terminating zero.
  EXPECT_STREQ(RDR_DetectReader(comm_, out), "\x05");
}

TEST_F(ProbeRules, ZeroThenAnswerIsAccepted) {
  rdrsim::ReaderSettings settings = Reader(Protocol::kBinary, 115200);
  settings.detectTwoFrames = true;
  StartReader(settings);
  comm_ = RDR_OpenComm(Port(), RDR_COMM_PROBE_QUERY, nullptr);
  ASSERT_NE(comm_, nullptr);
  EXPECT_EQ(RDR_GetCommBaudRate(comm_), 115200);
}

TEST_F(ProbeRules, ZeroOneRuleRejectsOtherAnswers) {
  rdrsim::ReaderSettings settings = Reader(Protocol::kBinary, 115200);
  settings.userportBytes = {0x05};
  StartReader(settings);
  // A 5 is neither 0 nor 1. The rate is not to blame, since the next test opens a reader at 115200
  // with these same flags.
  EXPECT_EQ(RDR_OpenComm(Port(), RDR_COMM_PROBE_ZERO_ONE | RDR_COMM_FIVE_RATES, nullptr), nullptr);
  EXPECT_TRUE(PortIsFree(Port()));
}

TEST_F(ProbeRules, AsciiAnswerMustBeginWithZeroZeroOrZeroOne) {
  rdrsim::ReaderSettings settings = Reader(Protocol::kAscii, 115200);
  // "10" starts with a digit that a look at the first character alone could accept; the rule needs
  // both characters.
  settings.userportText = "10";
  StartReader(settings);
  EXPECT_EQ(RDR_OpenComm(Port(), RDR_COMM_PROBE_ZERO_ONE | RDR_COMM_FIVE_RATES, nullptr), nullptr);
  settings.userportText = "01";
  // Only the answer changes while reader, rate and flags stay the same, so the successful open
  // below shows that the text caused the refusal.
  sim_->Update(settings);
  comm_ = RDR_OpenComm(Port(), RDR_COMM_PROBE_ZERO_ONE | RDR_COMM_FIVE_RATES, nullptr);
  EXPECT_NE(comm_, nullptr);
}

TEST_F(ProbeRules, FiveRatesSkipTheLastThree) {
  StartReader(Reader(Protocol::kBinary, 38400));
  EXPECT_EQ(RDR_OpenComm(Port(), RDR_COMM_PROBE_QUERY | RDR_COMM_FIVE_RATES, nullptr), nullptr);
  // The failed open alone could also mean that the reader was reached and its answer refused, so
  // the commands it received are checked too. An empty list passes.
  for (const rdrsim::Bytes& command : sim_->Commands()) {
    EXPECT_NE(command, rdrsim::Bytes{'g'}) << "no probe may reach the reader at 38400";
  }
}

}  // namespace
}  // namespace rdrtest
