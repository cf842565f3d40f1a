// The port chooses its back end by the name it is opened with; every call goes to the one
// that is open.
#include "platform/serial_port.h"

#include <cerrno>

#include "platform/open_fault.h"
#include "platform/port_name.h"

namespace rdr::platform {

namespace {

// A network port's failure (an errno value on every OS, or kNameNotResolved) in the user's
// terms: the one place these codes are named.
OpenError NetOpenError(int code) {
  OpenError error;
  error.systemError = code > 0 ? code : 0;
  switch (code) {
    case ECONNREFUSED:
      error.fault = OpenFault::kConnectionRefused;
      break;
    case ETIMEDOUT:
      error.fault = OpenFault::kTimedOut;
      break;
    case kNameNotResolved:
      error.fault = OpenFault::kNoSuchPort;
      break;
    default:
      error.fault = OpenFault::kOther;
      break;
  }
  return error;
}

}  // namespace

bool SerialPort::Open(const char* path) {
  Close();
  openErrno_ = 0;
  openError_ = OpenError{};
  bool opened;
  if (path != nullptr && IsNetworkPortName(path)) {
    net_.SetTimeouts(timeouts_);
    opened = net_.Open(path, openErrno_);
    if (!opened) openError_ = NetOpenError(openErrno_);
  } else {
    opened = TtyOpen(path);
    // The Win32 back end names its fault itself, from the system's own code.
    if (!opened && openError_.fault == OpenFault::kNone) {
      openError_ = OpenErrorOf(openErrno_, path);
    }
  }
  // errno tells the same as OpenErrno(), for a caller that looks there after a failed open.
  if (!opened && openErrno_ > 0) errno = openErrno_;
  return opened;
}

void SerialPort::Close() {
  if (net_.IsOpen()) net_.Close();
  if (handle_ != kClosed) TtyClose();
  ahead_.Clear();
}

intptr_t SerialPort::NativeHandle() const {
  if (net_.IsOpen()) return net_.NativeHandle();
  return handle_ == kClosed ? 0 : handle_;
}

bool SerialPort::GetState(LineState& state) const {
  if (net_.IsOpen()) return net_.GetState(state);
  return TtyGetState(state);
}

bool SerialPort::SetState(const LineState& state) {
  if (net_.IsOpen()) return net_.SetState(state);
  return TtySetState(state);
}

void SerialPort::SetTimeouts(const ReadTimeouts& timeouts) {
  timeouts_ = timeouts;
  net_.SetTimeouts(timeouts);
  TtySetTimeouts();
}

size_t SerialPort::Write(const uint8_t* bytes, size_t count) {
  if (net_.IsOpen()) return net_.Write(bytes, count);
  return TtyWrite(bytes, count);
}

size_t SerialPort::Read(uint8_t* buffer, size_t count) {
  if (net_.IsOpen()) return net_.Read(buffer, count);
  return TtyRead(buffer, count);
}

size_t SerialPort::Waiting() const {
  if (Buffered() > 0) return Buffered();
  return net_.IsOpen() ? net_.Waiting() : TtyWaiting();
}

const uint8_t* SerialPort::BufferedBytes() const {
  return ahead_.bytes + ahead_.pos;
}

void SerialPort::Consume(size_t count) {
  ahead_.pos += count < ahead_.Buffered() ? count : ahead_.Buffered();
}

void SerialPort::Purge() {
  if (net_.IsOpen()) {
    net_.Purge();
  } else {
    TtyPurge();
  }
  ahead_.Clear();
}

void SerialPort::SetBreak() {
  if (net_.IsOpen()) {
    net_.SetBreak(true);
  } else {
    TtySetBreak(true);
  }
}

void SerialPort::ClearBreak() {
  if (net_.IsOpen()) {
    net_.SetBreak(false);
  } else {
    TtySetBreak(false);
  }
}

void SerialPort::ClearDtr() {
  if (net_.IsOpen()) {
    net_.ClearModemLine(true);
  } else {
    TtyClearModemLine(true);
  }
}

void SerialPort::ClearRts() {
  if (net_.IsOpen()) {
    net_.ClearModemLine(false);
  } else {
    TtyClearModemLine(false);
  }
}

}  // namespace rdr::platform
