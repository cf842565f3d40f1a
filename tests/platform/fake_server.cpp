/*
 * Runs a test's script on one accepted loopback connection in a background thread, and offers the
 * script a small telnet COM-port server. ServeRfc2217 parses the client's bytes into data,
 * negotiation and commands, which the test thread reads as copies under the shared mutex. The stop
 * flag ends both the wait for a client and the serving loop, and the destructor sets it before
 * joining, so a script has to return by itself for the join to finish.
 */
#include "platform/fake_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

namespace rdr::platform::test {
namespace {
constexpr uint8_t kIac = 255, kSb = 250, kSe = 240, kWill = 251, kDo = 253, kDont = 254;
using Clock = std::chrono::steady_clock;
}  // namespace

FakeServer::FakeServer(Script script) {
  listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  // Port 0 lets the kernel pick a free port; getsockname below reads back which one it was.
  bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
  listen(listener_, 4);
  getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
  port_ = ntohs(address.sin_port);
  thread_ = std::thread([this, script] {
    pollfd entry{listener_, POLLIN, 0};
    while (!stop_) {
      // The 50 ms limit lets the loop notice the stop flag even if no client ever connects.
      if (poll(&entry, 1, 50) <= 0) continue;
      const int fd = accept(listener_, nullptr, nullptr);
      if (fd < 0) continue;
      script(*this, fd);
      close(fd);
      return;
    }
  });
}

FakeServer::~FakeServer() {
  stop_ = true;
  thread_.join();
  close(listener_);
}

std::string FakeServer::Url(const char* scheme) const {
  return std::string(scheme) + "://127.0.0.1:" + std::to_string(port_);
}

bool FakeServer::Send(int fd, const Bytes& bytes) {
  return send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
}

Bytes FakeServer::ReadSome(int fd, size_t count, int boundMs) {
  Bytes out;
  // One deadline covers the whole call, so bytes trickling in do not extend it.
  const auto until = Clock::now() + std::chrono::milliseconds(boundMs);
  while (out.size() < count) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
    pollfd entry{fd, POLLIN, 0};
    if (left <= 0 || poll(&entry, 1, static_cast<int>(left)) <= 0) break;
    uint8_t b[256];
    // Asks for no more than is still missing, leaving later bytes in the socket for the next call.
    const ssize_t n = recv(fd, b, std::min(sizeof b, count - out.size()), 0);
    if (n <= 0) break;
    out.insert(out.end(), b, b + n);
  }
  return out;
}

void FakeServer::ServeRfc2217(int fd, bool ack) {
  Send(fd, {kIac, kDo, 44, kIac, kWill, 0, kIac, kDo, 0, kIac, kWill, 3, kIac, kDo, 3});
  // The state lives outside the receive loop, so a sequence split between two segments is still
  // parsed correctly.
  enum { kData, kIacSeen, kVerb, kSbCode, kSbValue, kSbIac } state = kData;
  uint8_t verb = 0;
  Command command{};
  while (!stop_) {
    pollfd entry{fd, POLLIN, 0};
    if (poll(&entry, 1, 20) <= 0) continue;
    uint8_t buffer[512];
    const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) return;
    std::lock_guard<std::mutex> lock(mutex_);
    for (ssize_t i = 0; i < n; ++i) {
      const uint8_t b = buffer[i];
      switch (state) {
        case kData:
          if (b == kIac) {
            state = kIacSeen;
          } else {
            data_.push_back(b);
          }
          break;
        case kIacSeen:
          state = kData;
          // A doubled 0xFF is one data byte; a single one introduces a telnet command.
          if (b == kIac) data_.push_back(b);
          if (b >= kWill && b <= kDont) {
            verb = b;
            state = kVerb;
          }
          if (b == kSb) state = kSbCode;
          break;
        case kVerb:
          negotiation_.insert(negotiation_.end(), {kIac, verb, b});
          state = kData;
          break;
        case kSbCode:
          state = kSbValue;  // the option byte, 44
          command = Command{};
          // 0xFF marks the code as not yet read, so the next byte becomes the code and those after
          // it the value.
          command.code = 0xFF;
          break;
        case kSbValue:
          if (b == kIac) {
            state = kSbIac;
          } else if (command.code == 0xFF) {
            command.code = b;
          } else {
            command.value.push_back(b);
          }
          break;
        case kSbIac:
          if (b == kSe) {
            commands_.push_back(command);
            if (ack) {
              // An answer's code is the request's plus 100: rate command 1 is answered with 101.
              // Any 0xFF in the value is doubled again on the way out.
              Bytes answer = {kIac, kSb, 44, static_cast<uint8_t>(command.code + 100)};
              for (uint8_t v : command.value) {
                answer.push_back(v);
                if (v == kIac) answer.push_back(v);
              }
              answer.insert(answer.end(), {kIac, kSe});
              Send(fd, answer);
            }
            state = kData;
          } else {
            // Inside a subnegotiation, IAC followed by anything but SE counts as an escaped byte,
            // so FF FF adds a single FF to the value.
            command.value.push_back(b);
            state = kSbValue;
          }
          break;
      }
    }
  }
}

std::vector<FakeServer::Command> FakeServer::Commands() {
  std::lock_guard<std::mutex> lock(mutex_);
  return commands_;
}

Bytes FakeServer::Data() {
  std::lock_guard<std::mutex> lock(mutex_);
  return data_;
}

Bytes FakeServer::Negotiation() {
  std::lock_guard<std::mutex> lock(mutex_);
  return negotiation_;
}

bool FakeServer::WaitForData(size_t count, int boundMs) {
  const auto until = Clock::now() + std::chrono::milliseconds(boundMs);
  while (Clock::now() < until) {
    // Data() takes the lock for each look only, so the serving thread can go on recording between
    // polls.
    if (Data().size() >= count) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return false;
}

}  // namespace rdr::platform::test
