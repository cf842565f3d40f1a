/*
 * Runs a serial channel on the Win32 comm API: opening and configuring the device, moving bytes,
 * and driving break and the modem lines. TtyOpen publishes the handle only once GetCommState has
 * shown a comm device, then sets the initial line state and the stored time-outs. The other
 * methods share that handle, and apart from TtyClose they test it against kClosed first, so on a
 * closed port they do nothing or return false or 0. Transfers are synchronous, and the driver
 * enforces the time-outs.
 */
#include <windows.h>

#include <cerrno>
#include <cstring>

#include "platform/length.h"
#include "platform/open_fault.h"
#include "platform/serial_port.h"

namespace rdr::platform {
namespace {

HANDLE AsHandle(intptr_t handle) {
  return reinterpret_cast<HANDLE>(handle);
}

// The device control block the channel relies on: 8N1, binary, no flow control, no error or
// special character handling; only the rate and the two modem lines vary.
DCB BuildDcb(const LineState& state) {
  DCB dcb;
  // Zeroing switches off every flag not set below, among them parity checking, XON/XOFF, null
  // stripping and abort on error.
  std::memset(&dcb, 0, sizeof dcb);
  dcb.DCBlength = sizeof dcb;
  dcb.BaudRate = state.baudRate;
  dcb.fBinary = 1;
  dcb.fDtrControl = state.dtrEnable ? DTR_CONTROL_ENABLE : DTR_CONTROL_DISABLE;
  dcb.fTXContinueOnXoff = 1;
  dcb.fRtsControl = state.rtsEnable ? RTS_CONTROL_ENABLE : RTS_CONTROL_DISABLE;
  dcb.XonLim = 1;
  dcb.XoffLim = 1024;
  dcb.ByteSize = 8;
  dcb.Parity = NOPARITY;
  dcb.StopBits = ONESTOPBIT;
  return dcb;
}

// The driver allows a read multiplier x bytes asked for + constant milliseconds: with 2 and 50, a
// read of 10 bytes ends after 70 ms at the latest. The interval limits the gap between two bytes.
void ApplyTimeouts(HANDLE port, const ReadTimeouts& timeouts) {
  COMMTIMEOUTS block;
  block.ReadIntervalTimeout = timeouts.interval;
  block.ReadTotalTimeoutMultiplier = timeouts.totalMultiplier;
  block.ReadTotalTimeoutConstant = timeouts.totalConstant;
  block.WriteTotalTimeoutMultiplier = MAXDWORD;
  block.WriteTotalTimeoutConstant = 0;
  SetCommTimeouts(port, &block);
}

// The errno value for why CreateFileA failed, so that both OS report open errors alike.
int ErrnoOf(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
      return ENOENT;
    case ERROR_ACCESS_DENIED:
      return EACCES;
    case ERROR_SHARING_VIOLATION:
      return EBUSY;
    default:
      return EIO;
  }
}

}  // namespace

bool SerialPort::TtyOpen(const char* path) {
  if (path == nullptr || strnlen(path, kMaxDevicePath) >= kMaxDevicePath) {
    openErrno_ = ENAMETOOLONG;
    openError_.fault = OpenFault::kBadName;
    return false;
  }
  // Share mode 0 makes the open exclusive: a second open of the port fails while this handle
  // lives.
  const HANDLE port = CreateFileA(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                  FILE_FLAG_WRITE_THROUGH | FILE_FLAG_NO_BUFFERING, nullptr);
  if (port == INVALID_HANDLE_VALUE || port == nullptr) {
    // Read before anything else, since a later system call may overwrite the thread's last error.
    const DWORD code = GetLastError();
    openErrno_ = ErrnoOf(code);
    openError_ = OpenErrorOf(static_cast<int32_t>(code), path);
    return false;
  }
  // CreateFileA opens files and other devices as well: only a comm device has a state, and
  // nothing else may become a channel (a probe would write into a file).
  DCB probe;
  std::memset(&probe, 0, sizeof probe);
  probe.DCBlength = sizeof probe;
  if (!GetCommState(port, &probe)) {
    openErrno_ = ENOTTY;
    openError_.fault = OpenFault::kNotSerial;
    // Taken before CloseHandle, which may replace the error code.
    openError_.systemError = static_cast<int32_t>(GetLastError());
    CloseHandle(port);
    return false;
  }
  // The handle must be stored before TtySetState, which refuses to work while handle_ is kClosed.
  handle_ = reinterpret_cast<intptr_t>(port);
  const LineState initial{};
  state_ = initial;
  TtySetState(initial);
  ApplyTimeouts(port, timeouts_);
  return true;
}

// Needs an open port, as the handle is closed without a test. Setting kClosed afterwards turns
// later calls on this object into no-ops.
void SerialPort::TtyClose() {
  CloseHandle(AsHandle(handle_));
  handle_ = kClosed;
}

// Asks the driver instead of returning state_. A line counts as enabled only in the plain ENABLE
// mode, so handshake or toggle control reads as false. On failure `state` is left untouched.
bool SerialPort::TtyGetState(LineState& state) const {
  if (handle_ == kClosed) return false;
  DCB dcb;
  std::memset(&dcb, 0, sizeof dcb);
  dcb.DCBlength = sizeof dcb;
  if (!GetCommState(AsHandle(handle_), &dcb)) return false;
  state.baudRate = dcb.BaudRate;
  state.dtrEnable = dcb.fDtrControl == DTR_CONTROL_ENABLE;
  state.rtsEnable = dcb.fRtsControl == RTS_CONTROL_ENABLE;
  return true;
}

// Sends the whole control block even when only the rate changes, so both modem line settings go
// out again with it. state_ changes only after the driver has accepted the block.
bool SerialPort::TtySetState(const LineState& state) {
  if (handle_ == kClosed) return false;
  DCB dcb = BuildDcb(state);
  if (!SetCommState(AsHandle(handle_), &dcb)) return false;
  state_ = state;
  return true;
}

void SerialPort::TtySetTimeouts() {
  if (handle_ != kClosed) ApplyTimeouts(AsHandle(handle_), timeouts_);
}

// The result can be less than `count` when the write time-out ends the call early; a failed call
// gives 0.
size_t SerialPort::TtyWrite(const uint8_t* bytes, size_t count) {
  if (handle_ == kClosed || bytes == nullptr || count == 0) return 0;
  DWORD written = 0;
  if (!WriteFile(AsHandle(handle_), bytes, Uint32From(count), &written, nullptr)) return 0;
  return written;
}

size_t SerialPort::TtyWaiting() const {
  if (handle_ == kClosed) return 0;
  DWORD errors = 0;
  COMSTAT status{};
  // ClearCommError is the call that reports the queue length; it also clears the driver's error
  // flags, and they are dropped here.
  if (!ClearCommError(AsHandle(handle_), &errors, &status)) return 0;
  return status.cbInQue;
}

// The driver implements the time-outs itself, so reads go straight to ReadFile.
size_t SerialPort::TtyRead(uint8_t* buffer, size_t count) {
  if (handle_ == kClosed || buffer == nullptr || count == 0) return 0;
  DWORD got = 0;
  // A read that times out still succeeds, with `got` short or 0, so the caller cannot tell silence
  // from a failed call by the result.
  if (!ReadFile(AsHandle(handle_), buffer, Uint32From(count), &got, nullptr)) return 0;
  return got;
}

void SerialPort::TtyPurge() {
  if (handle_ == kClosed) return;
  PurgeComm(AsHandle(handle_), PURGE_TXABORT | PURGE_RXABORT | PURGE_TXCLEAR | PURGE_RXCLEAR);
}

void SerialPort::TtySetBreak(bool on) {
  if (handle_ == kClosed) return;
  if (on) {
    SetCommBreak(AsHandle(handle_));
  } else {
    ClearCommBreak(AsHandle(handle_));
  }
}

// state_ keeps its old value, so a later TtySetState applies whatever its own argument says about
// this line.
void SerialPort::TtyClearModemLine(bool dtr) {
  if (handle_ != kClosed) EscapeCommFunction(AsHandle(handle_), dtr ? CLRDTR : CLRRTS);
}

}  // namespace rdr::platform
