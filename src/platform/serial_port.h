// Our own thin layer over the operating system's serial port API. It reproduces exactly what
// the channel needs of the Win32 serial calls (device control block, read time-outs with the
// Win32 meaning, synchronous read and write, purge, break, DTR/RTS) so that the channel code
// reads the same on every OS. One implementation per OS: serial_port_posix.cpp, _win32.cpp.
#pragma once

#include <cstddef>
#include <cstdint>

namespace rdr::platform {

// What the channel sets in the device control block. The line is always 8N1 without flow
// control; only the rate and the two modem lines are ours to choose.
struct LineState {
  uint32_t baudRate = 9600;
  bool dtrEnable = true;   // DTR_CONTROL_ENABLE when true, DTR_CONTROL_DISABLE when false
  bool rtsEnable = false;  // RTS_CONTROL_ENABLE when true, RTS_CONTROL_DISABLE when false
};

// Read time-outs with the Win32 COMMTIMEOUTS meaning, in milliseconds:
// a read returns when the requested count is there, when `totalConstant` +
// `totalMultiplier` x count have passed, or when `interval` passes between two bytes.
// interval == kReturnAtOnce with both totals 0 returns at once with what is buffered.
struct ReadTimeouts {
  static constexpr uint32_t kReturnAtOnce = 0xFFFFFFFFu;
  uint32_t interval = 0;
  uint32_t totalMultiplier = 0;
  uint32_t totalConstant = 0;
};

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

// Longest device path that Open takes, terminating zero included.
inline constexpr size_t kMaxDevicePath = 160;
// Bytes the port takes from the OS in one call and hands out on later reads.
inline constexpr size_t kReadAheadSize = 4096;

class SerialPort {
 public:
  SerialPort() = default;
  ~SerialPort() { Close(); }
  SerialPort(const SerialPort&) = delete;
  SerialPort& operator=(const SerialPort&) = delete;

  // Opens the device at `path` exactly as given, exclusively (a second open of an open port
  // fails, in this process or another), in raw 8N1 mode at the default LineState and the
  // time-outs last set. An open port is closed first. False when it cannot be opened, is no
  // serial device, or the path does not fit kMaxDevicePath; LastOpenError then says why.
  bool Open(const char* path);
  const OpenError& LastOpenError() const { return openError_; }
  // Closes the port; no effect when closed. Pending read-ahead bytes are discarded.
  void Close();
  bool IsOpen() const { return handle_ != kClosed; }

  // The OS handle: on POSIX the file descriptor (always 3 or above), on Win32 the HANDLE;
  // 0 while closed.
  intptr_t NativeHandle() const { return handle_ == kClosed ? 0 : handle_; }

  // GetCommState / SetCommState. SetState returns false when the driver refuses the state
  // (a rate it cannot set); the port keeps its previous settings then.
  bool GetState(LineState& state) const;
  bool SetState(const LineState& state);

  void SetTimeouts(const ReadTimeouts& timeouts);

  // Synchronous write of the whole buffer; returns the bytes written (0 on failure; on POSIX
  // fewer than `count` when the line stops taking bytes for a few seconds).
  uint32_t Write(const uint8_t* bytes, uint32_t count);
  // Synchronous read under the last time-outs; returns the bytes read (0 on time-out or
  // failure, also on a closed port).
  uint32_t Read(uint8_t* buffer, uint32_t count);
  // Bytes already taken from the OS that the next reads hand out without waiting.
  uint32_t Buffered() const { return aheadLen_ - aheadPos_; }
  // Those bytes themselves, for a receiver that takes several at once; Consume then hands out
  // the first `count` of them as a read would.
  const uint8_t* BufferedBytes() const;
  void Consume(uint32_t count);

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

  intptr_t handle_ = kClosed;
  LineState state_{};
  ReadTimeouts timeouts_{};
  OpenError openError_{};
  uint32_t aheadPos_ = 0;
  uint32_t aheadLen_ = 0;
  uint8_t ahead_[kReadAheadSize] = {};
};

}  // namespace rdr::platform
