/*
 * Carries serial data through a telnet connection on the loopback interface. Open sends the option
 * offer and the baud rate, then waits in Read until a subnegotiation ends. Exchange escapes and
 * sends a request and collects the answer through the same Read. The parser's position is kept in
 * state_, so a telnet sequence may be split between two receives or two calls.
 */
#include "bare_rfc2217.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace rdrbench {

namespace {
constexpr int kAnswerWaitMs = 1000;
constexpr uint8_t kIac = 255, kSb = 250, kSe = 240, kWill = 251, kComPort = 44;
}  // namespace

bool BareRfc2217::Open(unsigned port, uint32_t baud) {
  Close();
  fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd_ < 0) return false;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return false;
  const int on = 1;
  setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  // The rate travels high byte first: 115200 goes out as 00 01 C2 00.
  const uint8_t setup[] = {kIac,
                           kWill,
                           kComPort,
                           kIac,
                           kSb,
                           kComPort,
                           1,
                           static_cast<uint8_t>(baud >> 24),
                           static_cast<uint8_t>(baud >> 16),
                           static_cast<uint8_t>(baud >> 8),
                           static_cast<uint8_t>(baud),
                           kIac,
                           kSe};
  if (send(fd_, setup, sizeof setup, MSG_NOSIGNAL) != static_cast<ssize_t>(sizeof setup)) {
    return false;
  }
  return Read(nullptr, 0, true);
}

void BareRfc2217::Close() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  state_ = 0;
}

bool BareRfc2217::Exchange(const Bytes& request, uint8_t* buffer, size_t expect) {
  uint8_t coded[512];
  size_t length = 0;
  // A lone 0xFF would be taken for the start of a telnet command, so data 01 FF 02 goes out as 01
  // FF FF 02.
  for (uint8_t b : request) {
    coded[length++] = b;
    if (b == kIac) coded[length++] = kIac;
  }
  if (send(fd_, coded, length, MSG_NOSIGNAL) != static_cast<ssize_t>(length)) return false;
  return Read(buffer, expect, false);
}

bool BareRfc2217::Read(uint8_t* buffer, size_t expect, bool stopAtAck) {
  size_t got = 0;
  // Open passes an expect of 0, so stopAtAck alone keeps the loop going until case 4 clears it.
  while (got < expect || stopAtAck) {
    pollfd entry{fd_, POLLIN, 0};
    if (poll(&entry, 1, kAnswerWaitMs) <= 0) return false;
    uint8_t raw[512];
    const ssize_t n = recv(fd_, raw, sizeof raw, 0);
    if (n <= 0) return false;
    for (ssize_t i = 0; i < n; ++i) {
      const uint8_t b = raw[i];
      switch (state_) {
        case 0:
          if (b == kIac) {
            state_ = 1;
          } else if (got < expect) {
            buffer[got++] = b;
          }
          break;
        case 1:
          // A second IAC is a literal 0xFF data byte, SB opens a subnegotiation, and 251 to 254
          // are followed by one option byte; other commands are complete here.
          state_ = b == kIac ? 0 : b == kSb ? 3 : b >= kWill ? 2 : 0;
          if (b == kIac && got < expect) buffer[got++] = b;
          break;
        case 2:
          state_ = 0;
          break;
        case 3:
          if (b == kIac) state_ = 4;
          break;
        case 4:
          // Only SE right after IAC closes the subnegotiation; after any other byte, such as a
          // doubled 0xFF, its content goes on.
          state_ = b == kSe ? 0 : 3;
          if (b == kSe && stopAtAck) stopAtAck = false;
          break;
      }
    }
  }
  return true;
}

}  // namespace rdrbench
