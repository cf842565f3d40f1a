// A reader that answers at once, on a pty or on a loopback TCP port: the same responder serves
// the library and the bare client, so both sides of a comparison see the same line, the same
// thread and the same bytes.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace rdrbench {

using Bytes = std::vector<uint8_t>;

int64_t NowNs();

// STX, address, length, payload, check byte, ETX: the binary frame both directions use.
Bytes BinaryFrame(uint8_t address, const Bytes& payload);
Bytes TextBytes(const std::string& text);

class InstantResponder {
 public:
  InstantResponder() = default;
  ~InstantResponder();
  InstantResponder(const InstantResponder&) = delete;
  InstantResponder& operator=(const InstantResponder&) = delete;

  // Before Start: once the bytes received since the last answer end with `request`, `answer`
  // is written in one go. With `splitLast`, all but its last byte go first and the last one
  // follows kSplitPauseUs later, stamped in LastByteNs.
  void Answer(const Bytes& request, const Bytes& answer, bool splitLast = false);

  // Opens a pty pair (the slave raw, held open so no client's close hangs the line up) and
  // starts serving the master.
  bool Start();
  // Instead of a pty: listens on 127.0.0.1 (a port the system picks) and serves each
  // connection in turn; Port() is then the "socket://" name of it.
  bool StartTcp();
  void Stop();
  // Keeps the serving thread on one CPU; false when the system refuses.
  bool PinTo(int cpu);
  const std::string& Port() const { return port_; }
  // When the last split answer's last byte was handed to the pty (monotonic nanoseconds).
  int64_t LastByteNs() const { return lastByteNs_.load(std::memory_order_acquire); }

  static constexpr int kSplitPauseUs = 1000;

 private:
  struct Rule {
    Bytes request;
    Bytes answer;
    bool splitLast;
  };
  void Serve();
  void Send(const Rule& rule);
  bool WriteAll(const uint8_t* bytes, size_t count);
  bool Accept();

  std::vector<Rule> rules_;
  std::string port_;
  int master_ = -1;
  int slave_ = -1;
  int wake_ = -1;
  int listen_ = -1;
  std::thread thread_;
  std::atomic<int64_t> lastByteNs_{0};
};

}  // namespace rdrbench
