// The network back end of SerialPort against a scripted server on 127.0.0.1: the telnet
// coding, negotiation, acknowledgements that never come, connections that end mid-way, and
// the Win32 read time-outs over a socket.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include "platform/fake_server.h"
#include "platform/serial_port.h"

namespace rdr::platform {
namespace {

using test::Bytes;
using test::FakeServer;
using Clock = std::chrono::steady_clock;

constexpr uint8_t kIac = 255, kSb = 250, kSe = 240, kWill = 251, kWont = 252, kDo = 253,
                  kDont = 254;

int64_t MsSince(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// Leaves the other time-outs at their defaults, so the constant alone sets the total.
ReadTimeouts Total(uint32_t ms) {
  ReadTimeouts t;
  t.totalConstant = ms;
  return t;
}

TEST(NetPort, OpensWithTheLineSetAndMovesTheRate) {
  FakeServer server([](FakeServer& s, int fd) { s.ServeRfc2217(fd, true); });
  SerialPort port;
  ASSERT_TRUE(port.Open(server.Url("rfc2217").c_str()));
  EXPECT_EQ(port.OpenErrno(), 0);
  // Descriptors 0 to 2 are normally the standard streams, so a socket opened here is expected
  // above them.
  EXPECT_GE(port.NativeHandle(), 3);
  EXPECT_FALSE(port.FixedLineSpeed());
  LineState state;
  state.baudRate = 115200;
  EXPECT_TRUE(port.SetState(state));
  LineState now;
  ASSERT_TRUE(port.GetState(now));
  EXPECT_EQ(now.baudRate, 115200u);
  port.Close();
  server.Stop();

  // 8 data bits, no parity, one stop bit, no flow control, then the rates with the lines.
  const std::vector<FakeServer::Command> commands = server.Commands();
  ASSERT_GE(commands.size(), 10u);
  // Rates travel as four bytes, high byte first: 00 00 25 80 is 9600, set by the open, and 00 01
  // C2 00 is 115200, set by SetState. Code 5 carries flow control (1) as well as the modem lines
  // (8 is DTR on, 12 is RTS off). Only the first ten commands are compared.
  const std::pair<uint8_t, Bytes> expected[] = {
      {2, {8}},
      {3, {1}},
      {4, {1}},
      {5, {1}},
      {1, {0x00, 0x00, 0x25, 0x80}},
      {5, {8}},
      {5, {12}},
      {1, {0x00, 0x01, 0xC2, 0x00}},
      {5, {8}},
      {5, {12}},
  };
  for (size_t i = 0; i < std::size(expected); ++i) {
    EXPECT_EQ(commands[i].code, expected[i].first) << i;
    EXPECT_EQ(commands[i].value, expected[i].second) << i;
  }
  EXPECT_EQ(server.Negotiation(),
            (Bytes{kIac, kWill, 0, kIac, kDo, 0, kIac, kWill, 3, kIac, kDo, 3, kIac, kWill, 44}))
      << "the offer alone: the server's answers need none";
}

TEST(NetPort, DoublesIacBothWays) {
  FakeServer server([](FakeServer& s, int fd) {
    // 'a' 0xFF 'b', the second 0xFF split across two segments.
    std::thread sender([fd] {
      // A second thread does the sending because ServeRfc2217 occupies the script's own thread
      // until the test stops it.
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      // Seven bytes on the wire carry five of data. The last IAC here is half of a pair whose
      // other half opens the next segment, so the client has to keep its decoder state between
      // receives.
      FakeServer::Send(fd, {'a', kIac, kIac, 'b', kIac});
      std::this_thread::sleep_for(std::chrono::milliseconds(30));
      FakeServer::Send(fd, {kIac, 'c'});
    });
    s.ServeRfc2217(fd, true);
    // The server closes the descriptor once the script returns, so the sender has to be finished
    // by then.
    sender.join();
  });
  SerialPort port;
  ASSERT_TRUE(port.Open(server.Url("rfc2217").c_str()));
  const uint8_t out[] = {0x01, 0xFF, 0xFF, 0x02};
  // Write counts the caller's four bytes, not the six that the doubling puts on the wire.
  EXPECT_EQ(port.Write(out, sizeof out), sizeof out);
  // Write can return before the server thread has parsed the bytes, so the comparison waits for
  // them.
  ASSERT_TRUE(server.WaitForData(4, 2000));
  EXPECT_EQ(server.Data(), (Bytes{0x01, 0xFF, 0xFF, 0x02}));
  port.SetTimeouts(Total(2000));
  uint8_t in[5] = {};
  EXPECT_EQ(port.Read(in, 5), 5u);
  EXPECT_EQ(Bytes(in, in + 5), (Bytes{'a', 0xFF, 'b', 0xFF, 'c'}));
  server.Stop();
}

TEST(NetPort, AnswersTheServersOwnRequests) {
  FakeServer server([](FakeServer& s, int fd) {
    // WILL 1 should be answered by DO 1, DO 24 by WONT 24 and WILL 31 by DONT 31. DO 0 only
    // confirms the client's own WILL 0, and replying to it could start a negotiation loop.
    FakeServer::Send(fd, {kIac, kWill, 1, kIac, kDo, 24, kIac, kWill, 31, kIac, kDo, 0});
    s.ServeRfc2217(fd, true);
  });
  SerialPort port;
  ASSERT_TRUE(port.Open(server.Url("rfc2217").c_str()));
  // Replies go out with the next read that meets them; a short read takes them in.
  port.SetTimeouts(Total(50));
  uint8_t in[1];
  port.Read(in, 1);
  // Gives the server thread time to record the replies before Stop ends its loop.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  server.Stop();
  const Bytes sent = server.Negotiation();
  // Skips the client's opening offer: five entries of three bytes each, as checked in the first
  // test.
  const Bytes replies(sent.begin() + 15, sent.end());
  EXPECT_EQ(replies, (Bytes{kIac, kDo, 1, kIac, kWont, 24, kIac, kDont, 31}))
      << "echo taken, the unknown refused, binary already agreed needs no answer";
}

TEST(NetPort, AcknowledgementsThatNeverComeCostABoundedWait) {
  // With ack off, the server still agrees to the options and records the commands, so the open
  // succeeds and only the acknowledgements are missing.
  FakeServer server([](FakeServer& s, int fd) { s.ServeRfc2217(fd, false); });
  SerialPort port;
  Clock::time_point start = Clock::now();
  ASSERT_TRUE(port.Open(server.Url("rfc2217").c_str()));
  EXPECT_GE(MsSince(start), 900) << "waited for the rate's acknowledgement";
  EXPECT_LT(MsSince(start), 4000);
  // The modem lines and break never wait.
  start = Clock::now();
  port.SetBreak();
  port.ClearBreak();
  port.ClearDtr();
  port.ClearRts();
  port.Purge();
  // The limit covers all five calls together, so even one wait as long as the open's would break
  // it.
  EXPECT_LT(MsSince(start), 200);
  LineState state;
  state.baudRate = 57600;
  EXPECT_TRUE(port.SetState(state)) << "silence is no refusal";
  server.Stop();
  port.Close();
  const std::vector<FakeServer::Command> commands = server.Commands();
  ASSERT_GE(commands.size(), 2u);
  EXPECT_EQ(commands.back().code, 5) << "the lines of the last rate, sent all the same";
}

TEST(NetPort, AnotherRateAcknowledgedIsARefusal) {
  FakeServer server([](FakeServer& s, int fd) {
    (void)s;
    // Agreeing to option 44 is enough for the open to go through; the script then picks the rate
    // requests out of the stream itself.
    FakeServer::Send(fd, {kIac, kDo, 44});
    // Every rate request is answered with 9600.
    for (;;) {
      // Reads byte by byte until SB turns up, which also skips the values and endings of earlier
      // commands. Two seconds of silence or a close ends the script.
      const Bytes got = FakeServer::ReadSome(fd, 1, 2000);
      if (got.empty()) return;
      if (got[0] != kSb) continue;
      const Bytes rest = FakeServer::ReadSome(fd, 2, 500);
      // After SB come the option and the command code, so the second byte being 1 means a rate
      // request.
      if (rest.size() == 2 && rest[1] == 1) {
        // Code 101 answers command 1, and 00 00 25 80 is 9600. The open asks for that very rate
        // and succeeds; the later request for 968571 gets a different rate back and must fail.
        FakeServer::Send(fd, {kIac, kSb, 44, 101, 0, 0, 0x25, 0x80, kIac, kSe});
      }
    }
  });
  SerialPort port;
  ASSERT_TRUE(port.Open(server.Url("rfc2217").c_str()));
  LineState state;
  state.baudRate = 968571;
  EXPECT_FALSE(port.SetState(state));
  LineState now;
  ASSERT_TRUE(port.GetState(now));
  EXPECT_EQ(now.baudRate, 9600u) << "the previous rate stays";
}

TEST(NetPort, ServerClosingMidSubnegotiationIsAHangUp) {
  FakeServer server([](FakeServer& s, int fd) {
    // Leaves the server answering for 300 ms, enough for the open to complete, then ends the
    // serving loop so that the script can send its last bytes.
    std::thread stopper([&s] {
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      s.Stop();
    });
    s.ServeRfc2217(fd, true);
    stopper.join();
    // The subnegotiation stops before its IAC SE, and the connection closes as the script returns.
    // Only 'o' and 'k' are data; the unfinished command must not reach the reader.
    FakeServer::Send(fd, {'o', 'k', kIac, kSb, 44, 101, 0, 0});
  });
  SerialPort port;
  ASSERT_TRUE(port.Open(server.Url("rfc2217").c_str()));
  port.SetTimeouts(Total(3000));
  uint8_t in[10] = {};
  Clock::time_point start = Clock::now();
  EXPECT_EQ(port.Read(in, sizeof in), 2u);
  EXPECT_EQ(in[0], 'o');
  EXPECT_EQ(in[1], 'k');
  EXPECT_LT(MsSince(start), 2000) << "the close ends the read";
  start = Clock::now();
  EXPECT_EQ(port.Read(in, sizeof in), 0u);
  EXPECT_LT(MsSince(start), 100) << "a dead connection waits for nothing";
  EXPECT_EQ(port.Write(in, 1), 0u);
  EXPECT_TRUE(port.IsOpen()) << "open until closed, as a tty that hung up";
}

TEST(NetPort, OpenFailuresKeepTheirReason) {
  struct Case {
    const char* name;
    std::string url;
    int error;
  };
  // Gets a port number that was just valid: the probe binds it, and its destructor closes the
  // listener, so a connection there is refused.
  const unsigned closed = [] {
    FakeServer probe([](FakeServer&, int) {});
    return probe.Port();
  }();
  FakeServer refusing([](FakeServer&, int fd) {
    FakeServer::Send(fd, {kIac, kDont, 44});
    // Keeps the connection open after the refusal, so the client reports the refused option rather
    // than a hang-up.
    FakeServer::ReadSome(fd, 100, 2000);
  });
  // Accepts the connection but sends nothing, holding it open so that the client's own time-out is
  // what ends the open.
  FakeServer silent([](FakeServer&, int fd) { FakeServer::ReadSome(fd, 100, 3000); });
  const Case cases[] = {
      {"nobody listens", "rfc2217://127.0.0.1:" + std::to_string(closed), ECONNREFUSED},
      {"raw, nobody listens", "socket://127.0.0.1:" + std::to_string(closed), ECONNREFUSED},
      {"COM-port option refused", refusing.Url("rfc2217"), EPROTONOSUPPORT},
      {"no word on the option", silent.Url("rfc2217"), ETIMEDOUT},
      {"no port number", "rfc2217://127.0.0.1", EINVAL},
  };
  for (const Case& c : cases) {
    SerialPort port;
    EXPECT_FALSE(port.Open(c.url.c_str())) << c.name;
    EXPECT_EQ(port.OpenErrno(), c.error) << c.name;
    EXPECT_FALSE(port.IsOpen()) << c.name;
  }
}

// A listener that never accepts, its backlog full: the handshake of one more client never
// completes and the connect runs into its time-out.
TEST(NetPort, UnansweredConnectTimesOut) {
  const int listener = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(listen(listener, 0), 0);
  ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
  std::vector<int> fillers;
  // These sockets take up the listener's queue. They are non-blocking, so connect returns at once,
  // and its result is ignored because a connection still in progress is expected.
  for (int i = 0; i < 8; ++i) {
    fillers.push_back(socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0));
    connect(fillers.back(), reinterpret_cast<sockaddr*>(&address), sizeof address);
  }
  SerialPort port;
  const std::string url = "socket://127.0.0.1:" + std::to_string(ntohs(address.sin_port));
  const Clock::time_point start = Clock::now();
  EXPECT_FALSE(port.Open(url.c_str()));
  EXPECT_EQ(port.OpenErrno(), ETIMEDOUT);
  // The lower bound shows that the connect really waited, with 100 ms of slack for timer rounding.
  EXPECT_GE(MsSince(start), static_cast<int64_t>(kConnectTimeoutMs) - 100);
  EXPECT_LT(MsSince(start), static_cast<int64_t>(kConnectTimeoutMs) + 2000);
  // The fillers stay open until the measurement is over, since they hold the queue's places.
  for (int fd : fillers) close(fd);
  close(listener);
}

// The same time-outs as over a tty (serial_read_test.cpp), over a raw socket.
TEST(NetPort, TimeoutsEndTheReadAsOverATty) {
  // The total is multiplier times count plus constant: 10 * 10 + 100 gives 200 ms for the empty
  // read, hence a minimum of 190. In the short read the total would be 2 * 10 + 5000 ms, so
  // finishing within 1000 shows that the 50 ms interval ended it.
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
      {"count arrives during the wait", {0, 0, 5000}, 100, 4, 4, 4, 80, 2500},
      {"total bounds an empty read", {0, 10, 100}, 0, 0, 10, 0, 190, 1500},
      {"interval ends a short read", {50, 2, 5000}, 0, 3, 10, 3, 40, 1000},
      {"at once with what is there", {ReadTimeouts::kReturnAtOnce, 0, 0}, 0, 0, 10, 0, 0, 100},
  };
  for (const Case& c : cases) {
    FakeServer server([&c](FakeServer& s, int fd) {
      // The extra 50 ms matches the client's shorter sleep below. With a delay of 100 the bytes
      // arrive about 100 ms into the read; with 0 they are sent at 50 ms and are waiting when the
      // read starts at about 100.
      std::this_thread::sleep_for(std::chrono::milliseconds(c.delayMs + 50));
      FakeServer::Send(fd, Bytes(c.written, 'x'));
      // Holds the connection until the client closes it, as an early close would end the read
      // before its time-out could.
      FakeServer::ReadSome(fd, 1, 3000);
      (void)s;
    });
    SerialPort port;
    ASSERT_TRUE(port.Open(server.Url("socket").c_str())) << c.name;
    // A raw socket has no way to pass on a rate, unlike the rfc2217 port in the first test.
    EXPECT_TRUE(port.FixedLineSpeed());
    std::this_thread::sleep_for(std::chrono::milliseconds(c.delayMs == 0 ? 100 : 50));
    port.SetTimeouts(c.timeouts);
    uint8_t in[16];
    const Clock::time_point start = Clock::now();
    EXPECT_EQ(port.Read(in, c.count), c.expected) << c.name;
    EXPECT_GE(MsSince(start), c.minMs) << c.name;
    EXPECT_LE(MsSince(start), c.maxMs) << c.name;
    port.Close();
  }
}

}  // namespace
}  // namespace rdr::platform
