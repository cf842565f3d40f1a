// The simulated reader behind ser2net, reached as rfc2217:// and socket://: probing, rate
// moves, a DESFire session and a hang-up through the exports, exactly as over a cable.
#include <sys/socket.h>

#include <netinet/in.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "desfire_fixture.h"
#include "support/ser2net.h"

namespace rdrtest {
namespace {

using rdrsim::Protocol;
using Clock = std::chrono::steady_clock;

// No call may hold the host much beyond its time-out; generous for the sanitizers.
constexpr auto kHangBound = std::chrono::milliseconds(3000);

// One simulator with ser2net in front of it.
class NetworkRig {
 public:
  bool Start(rdrsim::Simulator& sim, bool rfc2217, unsigned lineBaud) {
    entries_ = {Ser2netEntry{sim.Port(), rfc2217, lineBaud}};
    return server_.Start(entries_);
  }
  std::string Url() const { return Ser2net::Url(entries_[0]); }
  Ser2net& Server() { return server_; }
  std::vector<Ser2netEntry>& Entries() { return entries_; }

 private:
  Ser2net server_;
  std::vector<Ser2netEntry> entries_;
};

#define START_SER2NET(rig, sim, rfc2217, baud)                              \
  do {                                                                      \
    if (Ser2net::Program().empty()) GTEST_SKIP() << "no ser2net";           \
    ASSERT_TRUE((rig).Start(sim, rfc2217, baud)) << (rig).Server().Error(); \
  } while (0)

struct ProbeCase {
  Protocol protocol;
  uint32_t baud;
  bool flagByte;
};

void PrintTo(const ProbeCase& c, std::ostream* os) {
  *os << (c.protocol == Protocol::kBinary ? "binary" : "ascii") << c.baud
      << (c.flagByte ? "flag" : "");
}

class NetworkProbe : public SimTest, public ::testing::WithParamInterface<ProbeCase> {};

// The simulator answers only at its own rate: finding it means the remote line really moved.
TEST_P(NetworkProbe, FindsTheReadersRateAndProtocolOverRfc2217) {
  const ProbeCase& c = GetParam();
  StartReader(Reader(c.protocol, c.baud, c.flagByte));
  NetworkRig rig;
  START_SER2NET(rig, *sim_, true, 9600);
  comm_ = RDR_OpenComm(rig.Url().c_str(), RDR_COMM_PROBE_QUERY, nullptr);
  ASSERT_NE(comm_, nullptr);
  EXPECT_EQ(RDR_GetCommBaudRate(comm_), static_cast<int32_t>(c.baud));
  EXPECT_EQ(RDR_GetCommProtocol(comm_), c.protocol == Protocol::kBinary ? 1 : 0);
  EXPECT_EQ(RDR_GetBinProtocol(nullptr), 0);
  RDR_READER reader = RDR_OpenReader(comm_, 0xFF, RDR_TYPE_NONE);
  ASSERT_NE(reader, nullptr);
  char type[100] = {};
  EXPECT_STREQ(RDR_GetReaderType(reader, type), "Polyband 1.07");
  RDR_CloseReader(reader);
}

INSTANTIATE_TEST_SUITE_P(Rates, NetworkProbe,
                         ::testing::Values(ProbeCase{Protocol::kAscii, 9600, false},
                                           ProbeCase{Protocol::kBinary, 57600, false},
                                           ProbeCase{Protocol::kBinary, 115200, true},
                                           ProbeCase{Protocol::kAscii, 460800, false}));

class Network : public SimTest {
 protected:
  std::string Version(RDR_READER reader) {
    uint8_t out[1025] = {};
    RDR_SendCommandGetData(reader, "v", nullptr, out);
    if (RDR_GetCommProtocol(comm_) == RDR_PROTOCOL_ASCII) return reinterpret_cast<char*>(out);
    return std::string(reinterpret_cast<char*>(out) + 1, out[0]);
  }
};

// socket:// cannot move the remote line: probing tries both protocols once, at the rate
// ser2net holds, and finds the reader there.
TEST_F(Network, ProbingOverARawSocketTriesTheProtocolsAtTheOneRate) {
  StartReader(Reader(Protocol::kBinary, 38400));
  NetworkRig rig;
  START_SER2NET(rig, *sim_, false, 38400);
  sim_->ClearReceived();
  comm_ = RDR_OpenComm(rig.Url().c_str(), RDR_COMM_PROBE_QUERY, nullptr);
  ASSERT_NE(comm_, nullptr);
  EXPECT_EQ(RDR_GetCommProtocol(comm_), 1);
  RDR_READER reader = RDR_OpenReader(comm_, 0xFF, RDR_TYPE_NONE);
  ASSERT_NE(reader, nullptr);
  EXPECT_EQ(Version(reader), "Polyband 1.07");
  RDR_CloseReader(reader);
}

// 0xFF in the command's data and in the answer, and a 300-byte answer full of them: the
// telnet coding doubles them on the way and undoes it.
TEST_F(Network, BytesFFCrossTheTelnetCoding) {
  StartReader(Reader(Protocol::kBinary, 115200));
  NetworkRig rig;
  START_SER2NET(rig, *sim_, true, 9600);
  ReaderConfig config{115200, RDR_PROTOCOL_BINARY, 0, {0, 0}};
  comm_ = RDR_OpenComm(rig.Url().c_str(), RDR_COMM_FIXED, &config);
  ASSERT_NE(comm_, nullptr);
  RDR_READER reader = RDR_OpenReader(comm_, 0xFF, RDR_TYPE_NONE);
  ASSERT_NE(reader, nullptr);
  sim_->Script(rdrsim::Bytes{'z', 0xFF, 0x01, 0xFF}, rdrsim::Bytes{0xFF, 0xFF, 0x02});
  rdrsim::Bytes big(300, 0xFF);
  for (size_t i = 0; i < big.size(); i += 3) big[i] = static_cast<uint8_t>(i);
  sim_->Script(rdrsim::Bytes{'b', 'i', 'g'}, big);
  const uint8_t data[] = {3, 0xFF, 0x01, 0xFF};
  uint8_t out[1025] = {};
  RDR_SendCommandGetData(reader, "z", data, out);
  EXPECT_EQ(rdrsim::Bytes(out, out + 4), (rdrsim::Bytes{3, 0xFF, 0xFF, 0x02}));
  int32_t length = 0;
  RDR_SendCommandGetData2(reader, "big", nullptr, 0, out, &length);
  EXPECT_EQ(length, 300);
  EXPECT_EQ(rdrsim::Bytes(out, out + 300), big);
  RDR_CloseReader(reader);
}

// RDR_SetReaderConfig moves the reader and, through the server, the remote line with it;
// the channel reconnects on the way.
TEST_F(Network, RateMoveWithSetReaderConfig) {
  StartReader(Reader(Protocol::kBinary, 9600));
  NetworkRig rig;
  START_SER2NET(rig, *sim_, true, 9600);
  ReaderConfig config{9600, RDR_PROTOCOL_BINARY, 0, {0, 0}};
  comm_ = RDR_OpenComm(rig.Url().c_str(), RDR_COMM_FIXED, &config);
  ASSERT_NE(comm_, nullptr);
  RDR_READER reader = RDR_OpenReader(comm_, 0xFF, RDR_TYPE_NONE);
  ASSERT_NE(reader, nullptr);
  ReaderConfig moved{115200, RDR_PROTOCOL_ASCII, 1, {0, 0}};
  RDR_SetReaderConfig(reader, &moved);
  EXPECT_EQ(RDR_GetCommBaudRate(comm_), 115200);
  EXPECT_EQ(RDR_GetCommProtocol(comm_), 0);
  EXPECT_EQ(sim_->Settings().baud, 115200u) << "the reader moved";
  EXPECT_EQ(Version(reader), "Polyband 1.07") << "and the remote line with it";
  RDR_CloseReader(reader);
}

class NetworkDesfire : public DesfireRig, public ::testing::WithParamInterface<Protocol> {
 protected:
  void SetUp() override {
    protocol_ = GetParam();
    StartReader(Reader(protocol_, kDesfireBaud));
    rdrsim::CardSettings card;
    card.activated = true;
    ASSERT_TRUE(sim_->SetCard(card));
    app_ = std::make_shared<DesfireApp>();
    sim_->SetCardApplication(app_);
    if (Ser2net::Program().empty()) GTEST_SKIP() << "no ser2net";
    ASSERT_TRUE(rig_.Start(*sim_, true, 9600)) << rig_.Server().Error();
    portName_ = rig_.Url();
    OpenReader(kDesfireTimeoutMs);
  }
  NetworkRig rig_;
};

// A session with host keys through the telnet coding: authentication, a MACed read, an
// enciphered value.
TEST_P(NetworkDesfire, SessionWithHostKeys) {
  ASSERT_EQ(Authenticate(1, rdrsim::kDemoKey1), "00");
  EXPECT_EQ(Run(RDR_DF_SET_CURRENT_FILE, "02010011"), "00");
  const std::string read = Run(RDR_DF_READ_DATA, Le3(0) + Le3(8));
  EXPECT_EQ(read.substr(0, 2), "00") << read;
  EXPECT_EQ(Run(RDR_DF_SET_CURRENT_FILE, "03030011"), "00");
  EXPECT_EQ(Run(RDR_DF_GET_VALUE).substr(0, 2), "00");
}

INSTANTIATE_TEST_SUITE_P(Protocols, NetworkDesfire,
                         ::testing::Values(Protocol::kBinary, Protocol::kAscii), ProtocolName);

// ser2net killed while the host waits for an answer: the call ends with the hang-up result
// within its time-out, later calls end at once, and a new open reconnects.
TEST_F(Network, KilledServerIsAHangUpAndALaterOpenReconnects) {
  StartReader(Reader(Protocol::kBinary, 57600));
  NetworkRig rig;
  START_SER2NET(rig, *sim_, true, 9600);
  ReaderConfig config{57600, RDR_PROTOCOL_BINARY, 0, {0, 0}};
  comm_ = RDR_OpenComm(rig.Url().c_str(), RDR_COMM_FIXED, &config);
  ASSERT_NE(comm_, nullptr);
  RDR_READER reader = RDR_OpenReader(comm_, 0xFF, RDR_TYPE_NONE);
  ASSERT_NE(reader, nullptr);
  constexpr int32_t kTimeoutMs = 1500;
  RDR_SetCommTimeout(comm_, kTimeoutMs);

  rdrsim::Fault silence;
  silence.kind = rdrsim::Fault::Kind::kDrop;
  sim_->Inject(silence);
  sim_->ClearReceived();
  std::thread killer([&] {
    if (sim_->WaitForCommands(1, 2000)) rig.Server().Stop(true);
  });
  const Clock::time_point start = Clock::now();
  uint8_t out[1025] = {};
  RDR_SendCommandGetData(reader, "v", nullptr, out);
  const auto took = Clock::now() - start;
  killer.join();
  EXPECT_EQ(out[0], 0) << "nothing came";
  EXPECT_LT(took, std::chrono::milliseconds(kTimeoutMs) + kHangBound);

  const Clock::time_point again = Clock::now();
  RDR_SendCommandGetData(reader, "v", nullptr, out);
  EXPECT_EQ(out[0], 0);
  EXPECT_LT(Clock::now() - again, std::chrono::milliseconds(kTimeoutMs))
      << "a dead connection waits for nothing";
  RDR_CloseReader(reader);
  RDR_CloseComm(comm_);
  comm_ = nullptr;

  // The same port again, once the server is back.
  ASSERT_TRUE(rig.Server().Start(rig.Entries())) << rig.Server().Error();
  comm_ = RDR_OpenComm(rig.Url().c_str(), RDR_COMM_FIXED, &config);
  ASSERT_NE(comm_, nullptr);
  reader = RDR_OpenReader(comm_, 0xFF, RDR_TYPE_NONE);
  ASSERT_NE(reader, nullptr);
  EXPECT_EQ(Version(reader), "Polyband 1.07");
  RDR_CloseReader(reader);
}

// Opens that cannot connect fail at once (nobody listens) or after the connect time-out (a
// listener that never accepts and whose backlog is full), and leave nothing open.
TEST_F(Network, OpenFailsOnARefusedOrUnansweredConnection) {
  const unsigned closed = Ser2net::FreePort();
  ReaderConfig config{9600, RDR_PROTOCOL_BINARY, 0, {0, 0}};
  for (const char* scheme : {"rfc2217://", "socket://"}) {
    const std::string url = std::string(scheme) + "127.0.0.1:" + std::to_string(closed);
    const Clock::time_point start = Clock::now();
    EXPECT_EQ(RDR_OpenComm(url.c_str(), RDR_COMM_FIXED, &config), nullptr) << url;
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(500)) << "refused at once";
  }

  // A listener with a full backlog: the handshake of one more client never completes.
  const int listener = socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(listener, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(listen(listener, 0), 0);
  ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
  std::vector<int> fillers;
  for (int i = 0; i < 8; ++i) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    fillers.push_back(fd);
  }
  const std::string url = "rfc2217://127.0.0.1:" + std::to_string(ntohs(address.sin_port));
  const Clock::time_point start = Clock::now();
  EXPECT_EQ(RDR_OpenComm(url.c_str(), RDR_COMM_FIXED, &config), nullptr);
  const auto took = Clock::now() - start;
  EXPECT_GE(took, std::chrono::milliseconds(1500)) << "waited for the connect";
  EXPECT_LT(took, std::chrono::milliseconds(2000) + kHangBound);
  for (int fd : fillers) close(fd);
  close(listener);
}

}  // namespace
}  // namespace rdrtest
