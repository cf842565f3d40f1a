// A serial port on another machine, reached over TCP: rfc2217://HOST:PORT speaks telnet with
// the COM-port option (the server sets the remote line's rate, purges it, drives DTR, RTS and
// break), socket://HOST:PORT carries the bytes raw at whatever the server's line is set to.
// Reads keep the Win32 time-outs of a tty (timed_read.h); a connection the peer closes or
// that fails reads as a hang-up, and the next Open connects afresh.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/net_socket.h"
#include "platform/port_name.h"
#include "platform/port_settings.h"
#include "platform/telnet.h"

namespace rdr::platform {

// How long a connect, the server's answer to the COM-port offer and the acknowledgement of a
// line setting may take.
inline constexpr uint32_t kConnectTimeoutMs = 2000;
inline constexpr uint32_t kNegotiationTimeoutMs = 1000;
inline constexpr uint32_t kAckTimeoutMs = 1000;

class NetPort {
 public:
  // `ahead` is the owning port's read-ahead: received data lands there, decoded.
  explicit NetPort(ReadAhead& ahead) : ahead_(ahead) {}
  ~NetPort() { Close(); }
  NetPort(const NetPort&) = delete;
  NetPort& operator=(const NetPort&) = delete;

  // Connects to the port `name` names and, for rfc2217://, agrees the COM-port option and
  // sets the line to 8N1 without flow control at the default LineState. False with `error`
  // set (an errno value or kNameNotResolved) when that fails; nothing is left open then.
  bool Open(const char* name, int& error);
  void Close();
  bool IsOpen() const { return socket_ != kNoSocket; }
  bool FixedLineSpeed() const { return scheme_ == NetScheme::kSocket; }
  intptr_t NativeHandle() const { return IsOpen() ? socket_ : 0; }

  bool GetState(LineState& state) const;
  // rfc2217: sends the rate and the modem lines and waits for the rate's acknowledgement;
  // false when the server acknowledges another rate than asked (it refused it). A server
  // that never acknowledges costs kAckTimeoutMs and is taken at its word. socket://: kept
  // locally, the remote line is the server's business.
  bool SetState(const LineState& state);
  void SetTimeouts(const ReadTimeouts& timeouts) { timeouts_ = timeouts; }
  size_t Write(const uint8_t* bytes, size_t count);
  size_t Read(uint8_t* buffer, size_t count);
  // Bytes that have reached the socket and not been taken yet (telnet sequences among them).
  size_t Waiting() const { return IsOpen() ? SocketPending(socket_) : 0; }
  // Asks the server to purge both directions (rfc2217) and drops what has arrived here.
  void Purge();
  // SET-CONTROL, sent without waiting for an acknowledgement.
  void SetBreak(bool on);
  void ClearModemLine(bool dtr);

  // The source of TimedRead.
  bool Fill(uint8_t* into, size_t capacity, bool afterReady, size_t& got);
  bool Wait(int64_t waitNs, bool& ready);
  int64_t NowNs() const;

 private:
  int Connect(const NetAddress& address);
  int Negotiate();
  bool Send(const uint8_t* bytes, size_t count);
  void SendReplies();
  bool SendControl(uint8_t value);
  // Waits until the server has acknowledged `command` more than `before` times, taking data
  // that arrives meanwhile into the read-ahead. False on time-out or a lost connection.
  bool AwaitAck(uint8_t command, uint32_t before, uint32_t timeoutMs);
  // Takes what has arrived into the free end of the read-ahead; false when the connection is
  // gone or there is no room.
  bool Pump();
  bool Rfc2217() const { return scheme_ == NetScheme::kRfc2217; }

  ReadAhead& ahead_;
  intptr_t socket_ = kNoSocket;
  NetScheme scheme_ = NetScheme::kNone;
  TelnetCodec codec_;
  LineState state_{};
  ReadTimeouts timeouts_{};
  bool gone_ = false;
};

}  // namespace rdr::platform
