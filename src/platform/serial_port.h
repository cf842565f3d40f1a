// Our own thin layer over the operating system's serial port API. It reproduces exactly what
// the channel needs of the Win32 serial calls (device control block, read time-outs with the
// Win32 meaning, synchronous read and write, purge, break, DTR/RTS) so that the channel code
// reads the same on every OS. Two back ends behind it, chosen by the name at Open: a device
// (one implementation per OS: tty_port_posix.cpp, _win32.cpp) or a network port
// (net_port.h: rfc2217:// and socket://). Nothing above this layer knows which it has.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/net_port.h"
#include "platform/port_settings.h"

namespace rdr::platform {

// Why the last Open failed, in the terms a user can act on.
enum class OpenFault : uint8_t {
  kNone,
  kNoSuchPort,
  kPermissionDenied,
  kInUse,
  kNotSerial,
  kConnectionRefused,
  kTimedOut,
  kBadName,
  kOther,
};

struct OpenError {
  OpenFault fault = OpenFault::kNone;
  int32_t systemError = 0;  // errno on POSIX, GetLastError on Win32; 0 when none
  int32_t holderPid = 0;    // the process that holds a port in use, 0 when unknown
};

class SerialPort {
 public:
  SerialPort() : net_(ahead_) {}
  ~SerialPort() { Close(); }
  SerialPort(const SerialPort&) = delete;
  SerialPort& operator=(const SerialPort&) = delete;

  // Opens the device at `path` exactly as given, exclusively (a second open of an open port
  // fails, in this process or another), in raw 8N1 mode at the default LineState and the
  // time-outs last set; or, for a network port name (port_name.h), connects to it. An open
  // port is closed first. False when it cannot be opened, is no serial device, or the path
  // does not fit kMaxDevicePath; LastOpenError() (and OpenErrno()) then tell why.
  bool Open(const char* path);
  const OpenError& LastOpenError() const { return openError_; }
  // Closes the port; no effect when closed. Pending read-ahead bytes are discarded.
  void Close();
  bool IsOpen() const { return handle_ != kClosed || net_.IsOpen(); }
  // Why the last Open failed: the errno value (ENOENT, EACCES, EBUSY, ENOTTY; for a network
  // port ECONNREFUSED, ETIMEDOUT, EHOSTUNREACH, ... or kNameNotResolved); 0 after a success.
  int OpenErrno() const { return openErrno_; }
  // The line's settings are fixed at the other end (socket://): SetState changes nothing
  // remote, and probing has only the one rate to try.
  bool FixedLineSpeed() const { return net_.IsOpen() && net_.FixedLineSpeed(); }

  // The OS handle: on POSIX the file descriptor (always 3 or above), on Win32 the HANDLE or,
  // for a network port, the socket; 0 while closed.
  intptr_t NativeHandle() const;

  // GetCommState / SetCommState. SetState returns false when the driver refuses the state
  // (a rate it cannot set); the port keeps its previous settings then.
  bool GetState(LineState& state) const;
  bool SetState(const LineState& state);

  void SetTimeouts(const ReadTimeouts& timeouts);

  // Synchronous write of the whole buffer; returns the bytes written (0 on failure; on POSIX
  // fewer than `count` when the line stops taking bytes for a few seconds).
  size_t Write(const uint8_t* bytes, size_t count);
  // Synchronous read under the last time-outs; returns the bytes read (0 on time-out or
  // failure, also on a closed port).
  size_t Read(uint8_t* buffer, size_t count);
  // Bytes already taken from the OS that the next reads hand out without waiting.
  size_t Buffered() const { return ahead_.Buffered(); }
  // Bytes that a read would hand out without waiting: the read-ahead and what the OS holds
  // for the port. One cheap system call when the read-ahead is empty.
  size_t Waiting() const;
  // Those bytes themselves, for a receiver that takes several at once; Consume then hands out
  // the first `count` of them as a read would.
  const uint8_t* BufferedBytes() const;
  void Consume(size_t count);

  // PurgeComm with all four flags: drops what is pending in both directions, read-ahead
  // included.
  void Purge();
  void SetBreak();
  void ClearBreak();
  // EscapeCommFunction CLRDTR / CLRRTS.
  void ClearDtr();
  void ClearRts();

 private:
  static constexpr intptr_t kClosed = -1;

  // The device back end, one implementation per OS.
  bool TtyOpen(const char* path);
  void TtyClose();
  bool TtyGetState(LineState& state) const;
  bool TtySetState(const LineState& state);
  void TtySetTimeouts();
  size_t TtyWrite(const uint8_t* bytes, size_t count);
  size_t TtyRead(uint8_t* buffer, size_t count);
  size_t TtyWaiting() const;
  void TtyPurge();
  void TtySetBreak(bool on);
  void TtyClearModemLine(bool dtr);

  intptr_t handle_ = kClosed;
  LineState state_{};
  ReadTimeouts timeouts_{};
  ReadAhead ahead_;
  NetPort net_;
  int openErrno_ = 0;
  OpenError openError_{};
};

}  // namespace rdr::platform
