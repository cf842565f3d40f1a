/*
 * Drives a remote serial port through a TCP socket, either raw or with telnet commands for the
 * line settings. Open connects and, for RFC 2217, negotiates before the port is usable. Incoming
 * bytes pass through Fill, which decodes telnet and sends the replies it calls for; TimedRead uses
 * it for reads, and Pump uses it to collect data while a command waits for its answer. Both share
 * the read-ahead, so serial data that arrives during such a wait is kept for the next Read. Once
 * the connection is lost, gone_ stays set until Close or a new Connect.
 */
#include "platform/net_port.h"

#include <cerrno>
#include <cstring>

#include "platform/clock.h"
#include "platform/timed_read.h"

namespace rdr::platform {

using namespace telnet;

namespace {
// How long a write waits for the connection to take more bytes before it gives up.
constexpr int kWriteStallMs = 3000;
// Data bytes coded per send; each may double.
constexpr size_t kWriteChunk = 512;
// A server may reset a connection that comes right after the last one closed: once more.
constexpr int kConnectAttempts = 2;
constexpr uint32_t kRetryPauseMs = 50;
// Reads a purge takes at most, so that a server that never stops sending cannot hold it.
constexpr int kPurgeReads = 16;
}  // namespace

bool NetPort::Open(const char* name, int& error) {
  Close();
  NetAddress address;
  if (!ParseNetAddress(name, address)) {
    error = EINVAL;
    return false;
  }
  for (int attempt = 1;; ++attempt) {
    error = Connect(address);
    if (error == 0) return true;
    Close();
    // A connection lost during negotiation is also reported as ECONNRESET and so gets the second
    // attempt; other errors return at once. Close comes first because Connect may already have
    // stored the socket.
    if (error != ECONNRESET || attempt == kConnectAttempts) return false;
    SleepMs(kRetryPauseMs);
  }
}

int NetPort::Connect(const NetAddress& address) {
  intptr_t socket = kNoSocket;
  const int error = ConnectTcp(address.host, address.service, kConnectTimeoutMs, socket);
  if (error != 0) return error;
  // Negotiate sends and receives through these members, so they are set before it runs. A fresh
  // codec and an empty read-ahead keep the last connection's option state and bytes out of this
  // one.
  socket_ = socket;
  scheme_ = address.scheme;
  gone_ = false;
  codec_ = TelnetCodec{};
  state_ = LineState{};
  ahead_.Clear();
  return Rfc2217() ? Negotiate() : 0;
}

// Offers the options, waits for the server's word on the COM-port option, then sets the
// parts of the line that never change and the default state.
int NetPort::Negotiate() {
  uint8_t offer[3 * 5];
  if (!Send(offer, codec_.Offer(offer))) return ECONNRESET;
  // The deadline is fixed once, so a server that keeps sending other data cannot stretch the wait.
  const int64_t deadline = NowNs() + static_cast<int64_t>(kNegotiationTimeoutMs) * kNsPerMs;
  while (!codec_.ComPortAccepted()) {
    if (codec_.ComPortRefused()) return EPROTONOSUPPORT;
    const int64_t left = deadline - NowNs();
    if (left <= 0) return ETIMEDOUT;
    bool ready = false;
    if (!Wait(left, ready)) return ECONNRESET;
    if (ready && !Pump()) return ECONNRESET;
  }
  uint8_t setup[4 * kTelnetCommandMax];
  size_t length = TelnetCodec::Command(kSetDataSize, 8, setup);
  length += TelnetCodec::Command(kSetParity, kParityNone, setup + length);
  length += TelnetCodec::Command(kSetStopSize, kStopBitsOne, setup + length);
  length += TelnetCodec::Command(kSetControl, kControlNoFlow, setup + length);
  if (!Send(setup, length)) return ECONNRESET;
  // A server that acknowledges another rate for the default state does not fail the Open unless
  // the connection is gone as well.
  if (!SetState(LineState{}) && gone_) return ECONNRESET;
  return 0;
}

void NetPort::Close() {
  if (socket_ != kNoSocket) CloseSocket(socket_);
  socket_ = kNoSocket;
  scheme_ = NetScheme::kNone;
  gone_ = false;
  ahead_.Clear();
}

bool NetPort::GetState(LineState& state) const {
  if (!IsOpen()) return false;
  state = state_;
  return true;
}

bool NetPort::SetState(const LineState& state) {
  if (!IsOpen()) return false;
  if (!Rfc2217()) {
    state_ = state;
    return true;
  }
  uint8_t commands[3 * kTelnetCommandMax];
  size_t length = TelnetCodec::Command32(kSetBaudRate, state.baudRate, commands);
  length += TelnetCodec::Command(kSetControl, state.dtrEnable ? kControlDtrOn : kControlDtrOff,
                                 commands + length);
  length += TelnetCodec::Command(kSetControl, state.rtsEnable ? kControlRtsOn : kControlRtsOff,
                                 commands + length);
  // Read before the request is sent, because AwaitAck recognises the answer by a change in this
  // count: with 3 here, it waits for the count to move off 3.
  const uint32_t before = codec_.AckCount(kSetBaudRate);
  if (!Send(commands, length)) return false;
  // The data that follows must meet the line at its new rate: wait for the server's word.
  if (AwaitAck(kSetBaudRate, before, kAckTimeoutMs) && codec_.AckedBaudRate() != state.baudRate) {
    return false;
  }
  if (gone_) return false;
  state_ = state;
  return true;
}

size_t NetPort::Write(const uint8_t* bytes, size_t count) {
  if (!IsOpen() || bytes == nullptr || count == 0 || gone_) return 0;
  if (!Rfc2217()) {
    return SendBytes(socket_, bytes, count, kWriteStallMs, gone_);
  }
  uint8_t coded[2 * kWriteChunk];
  size_t written = 0;
  while (written < count) {
    const size_t chunk = count - written < kWriteChunk ? count - written : kWriteChunk;
    const size_t length = TelnetCodec::EscapeData(bytes + written, chunk, coded);
    // Only chunks sent in full are counted: 1300 bytes go as 512, 512 and 276, and a failure in
    // the second returns 512.
    if (!Send(coded, length)) break;
    written += chunk;
  }
  return written;
}

size_t NetPort::Read(uint8_t* buffer, size_t count) {
  if (!IsOpen()) return 0;
  return TimedRead(*this, ahead_, timeouts_, buffer, count);
}

void NetPort::Purge() {
  if (!IsOpen()) return;
  if (Rfc2217()) {
    uint8_t command[kTelnetCommandMax];
    Send(command, TelnetCodec::Command(kPurgeData, kPurgeBoth, command));
  }
  for (int reads = 0; reads < kPurgeReads; ++reads) {
    // Emptied before each Pump, so that a length of 0 afterwards shows that no data came in.
    ahead_.Clear();
    if (!Pump() || ahead_.len == 0) break;
  }
  ahead_.Clear();
}

void NetPort::SetBreak(bool on) {
  if (IsOpen() && Rfc2217()) SendControl(on ? kControlBreakOn : kControlBreakOff);
}

void NetPort::ClearModemLine(bool dtr) {
  if (!IsOpen()) return;
  // The stored state changes for both schemes, but only an RFC 2217 server is told.
  if (dtr) {
    state_.dtrEnable = false;
  } else {
    state_.rtsEnable = false;
  }
  if (Rfc2217()) SendControl(dtr ? kControlDtrOff : kControlRtsOff);
}

// Returns true with `got` at 0 when nothing was received, and also when the bytes were telnet
// commands alone. Decoding happens in place, so `into` holds only serial data afterwards.
bool NetPort::Fill(uint8_t* into, size_t capacity, bool afterReady, size_t& got) {
  (void)afterReady;
  got = 0;
  if (gone_) return false;
  size_t n = 0;
  if (!ReceiveBytes(socket_, into, capacity, n)) {
    gone_ = true;
    return false;
  }
  if (n == 0 || !Rfc2217()) {
    got = n;
    return true;
  }
  got = codec_.Decode(into, n);
  SendReplies();
  return true;
}

bool NetPort::Wait(int64_t waitNs, bool& ready) {
  if (gone_) {
    // Reporting a lost connection as ready sends the caller on to Fill, which returns false at
    // once, so the time-out is not sat through.
    ready = true;
    return true;
  }
  return WaitSocket(socket_, waitNs, ready);
}

int64_t NetPort::NowNs() const {
  return MonotonicNs();
}

// All or nothing for the caller: a partial send counts as failure, since a telnet command cut
// short is of no use to the server.
bool NetPort::Send(const uint8_t* bytes, size_t count) {
  if (gone_) return false;
  return SendBytes(socket_, bytes, count, kWriteStallMs, gone_) == count;
}

void NetPort::SendReplies() {
  if (codec_.ReplyLength() == 0) return;
  Send(codec_.Replies(), codec_.ReplyLength());
  codec_.TakeReplies();
}

bool NetPort::SendControl(uint8_t value) {
  uint8_t command[kTelnetCommandMax];
  return Send(command, TelnetCodec::Command(kSetControl, value, command));
}

// Each pass waits only for what is left until the deadline, then pumps; decoding inside Pump is
// what moves the acknowledgement count.
bool NetPort::AwaitAck(uint8_t command, uint32_t before, uint32_t timeoutMs) {
  const int64_t deadline = NowNs() + static_cast<int64_t>(timeoutMs) * kNsPerMs;
  while (codec_.AckCount(command) == before) {
    const int64_t left = deadline - NowNs();
    if (left <= 0 || gone_) return false;
    bool ready = false;
    if (!Wait(left, ready)) return false;
    if (ready && !Pump()) return false;
  }
  return true;
}

bool NetPort::Pump() {
  // Space is made only when needed: a fully read buffer restarts at 0, and a full one with some
  // bytes read has its unread part moved to the front. If pos is 10 in a full buffer, ten bytes
  // become free at the end.
  if (ahead_.pos == ahead_.len) {
    ahead_.Clear();
  } else if (ahead_.len == kReadAheadSize) {
    // The two ranges can overlap, hence memmove. pos is reset last because the unread count is
    // measured from it.
    std::memmove(ahead_.bytes, ahead_.bytes + ahead_.pos, ahead_.Buffered());
    ahead_.len = ahead_.Buffered();
    ahead_.pos = 0;
  }
  // Full of unread data: receiving now would mean a read of zero bytes or the loss of data not yet
  // taken.
  if (ahead_.len == kReadAheadSize) return false;
  size_t n = 0;
  if (!Fill(ahead_.bytes + ahead_.len, kReadAheadSize - ahead_.len, true, n)) return false;
  ahead_.len += n;
  return true;
}

}  // namespace rdr::platform
