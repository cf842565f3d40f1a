// A scripted TCP server on 127.0.0.1 for the network port's tests: it accepts one client
// and runs the test's script on the connection in a thread of its own. The helpers speak
// the telnet side of a port server with a parser of their own, not the library's.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace rdr::platform::test {

using Bytes = std::vector<uint8_t>;

class FakeServer {
 public:
  using Script = std::function<void(FakeServer& server, int fd)>;
  explicit FakeServer(Script script);
  ~FakeServer();
  FakeServer(const FakeServer&) = delete;
  FakeServer& operator=(const FakeServer&) = delete;

  unsigned Port() const { return port_; }
  std::string Url(const char* scheme) const;

  // For scripts: send bytes; read exactly `count` bytes within `boundMs` (fewer on time-out
  // or close).
  static bool Send(int fd, const Bytes& bytes);
  static Bytes ReadSome(int fd, size_t count, int boundMs);

  // Serves a COM-port server: agrees to the client's options, then takes data and commands
  // until the client closes or Stop is called. Commands are acknowledged with their own
  // value when `ack` is set. The data (0xFF undoubled) and the commands are recorded.
  void ServeRfc2217(int fd, bool ack);
  void Stop() { stop_ = true; }

  struct Command {
    uint8_t code;
    Bytes value;
  };
  std::vector<Command> Commands();
  Bytes Data();
  Bytes Negotiation();  // every IAC verb option the client sent, three bytes each
  // Waits until `count` data bytes have come.
  bool WaitForData(size_t count, int boundMs);

 private:
  int listener_ = -1;
  unsigned port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  std::mutex mutex_;
  std::vector<Command> commands_;
  Bytes data_;
  Bytes negotiation_;
};

}  // namespace rdr::platform::test
