// Network ports through Winsock: refused and unanswered connections. The exchanges over
// rfc2217:// run as the Probe, Config and Desfire tests against simulators behind ser2net
// (scripts/test-wine sets RDR_TEST_PORT to their rfc2217:// names).
#include <winsock2.h>
#include <ws2tcpip.h>
// After winsock2.h.
#include <windows.h>

#include <string>
#include <vector>

#include "wine_test.h"

namespace rdrwin {
namespace {

class WinsockUser {
 public:
  WinsockUser() {
    WSADATA data;
    ok_ = WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }
  ~WinsockUser() {
    if (ok_) WSACleanup();
  }
  bool ok() const { return ok_; }

 private:
  bool ok_ = false;
};

sockaddr_in Loopback() {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

// A listener bound to 127.0.0.1; `listening` false leaves the port bound and deaf.
SOCKET Listener(bool listening, unsigned& port) {
  const SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in address = Loopback();
  int length = sizeof address;
  bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address);
  if (listening) listen(s, 0);
  getsockname(s, reinterpret_cast<sockaddr*>(&address), &length);
  port = ntohs(address.sin_port);
  return s;
}

TEST(Network, RefusedAndUnansweredConnectsFail) {
  WinsockUser winsock;
  ASSERT_TRUE(winsock.ok());
  ReaderConfig config{9600, RDR_PROTOCOL_BINARY, 0, {0, 0}};

  unsigned port = 0;
  const SOCKET deaf = Listener(false, port);
  const std::string refused = "rfc2217://127.0.0.1:" + std::to_string(port);
  DWORD start = GetTickCount();
  EXPECT_EQ(dll.RDR_OpenComm(refused.c_str(), RDR_COMM_FIXED, &config), nullptr);
  EXPECT_LT(GetTickCount() - start, 1500u) << "refused at once";
  closesocket(deaf);

  // Backlog full: one more handshake never completes.
  const SOCKET full = Listener(true, port);
  sockaddr_in address = Loopback();
  address.sin_port = htons(static_cast<u_short>(port));
  std::vector<SOCKET> fillers;
  for (int i = 0; i < 8; ++i) {
    const SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    u_long nonBlocking = 1;
    ioctlsocket(s, FIONBIO, &nonBlocking);
    connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address);
    fillers.push_back(s);
  }
  const std::string unanswered = "socket://127.0.0.1:" + std::to_string(port);
  start = GetTickCount();
  EXPECT_EQ(dll.RDR_OpenComm(unanswered.c_str(), RDR_COMM_FIXED, &config), nullptr);
  const DWORD took = GetTickCount() - start;
  EXPECT_GE(took, 1500u) << "waited for the connect";
  EXPECT_LT(took, 6000u);
  for (SOCKET s : fillers) closesocket(s);
  closesocket(full);
}

}  // namespace
}  // namespace rdrwin
