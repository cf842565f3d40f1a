#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>
#if defined(__linux__)
#include <linux/serial.h>
#endif

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <ctime>

#include "platform/line_speed_posix.h"
#include "platform/serial_port.h"
#include "platform/timed_read.h"

namespace rdr::platform {
namespace {

// How long a write waits for the driver to take more bytes before it gives up.
constexpr int kWriteStallMs = 3000;
// 0, 1 and 2 stay free so that a handle of 0 still means "closed" to the host.
constexpr int kLowestDescriptor = 3;

int OpenDevice(const char* path) {
  int fd;
  do {
    fd = open(path, O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0 || fd >= kLowestDescriptor) return fd;
  const int moved = fcntl(fd, F_DUPFD_CLOEXEC, kLowestDescriptor);
  close(fd);
  return moved;
}

// TIOCEXCL alone does not keep out root, the advisory lock does; a lock the file system
// cannot take leaves TIOCEXCL as the only guard.
bool LockDevice(int fd) {
  int result;
  do {
    result = flock(fd, LOCK_EX | LOCK_NB);
  } while (result < 0 && errno == EINTR);
  return result == 0 || errno != EWOULDBLOCK;
}

bool MakeRaw(int fd) {
  termios settings{};
  if (tcgetattr(fd, &settings) != 0) return false;
  cfmakeraw(&settings);
  settings.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY | INPCK);
  settings.c_cflag &= ~static_cast<tcflag_t>(CSIZE | CSTOPB | PARENB);
#ifdef CRTSCTS
  settings.c_cflag &= ~static_cast<tcflag_t>(CRTSCTS);
#endif
  settings.c_cflag |= CS8 | CLOCAL | CREAD;
  settings.c_cc[VMIN] = 0;
  settings.c_cc[VTIME] = 0;
  return tcsetattr(fd, TCSANOW, &settings) == 0;
}

// USB-serial drivers hold received bytes until their latency timer runs out (16 ms on FTDI)
// unless the port asks for low latency (1 ms). Devices without the setting, a pty among them,
// refuse the request, and the port works as it is.
void AskLowLatency(int fd) {
#if defined(__linux__)
  serial_struct serial{};
  if (ioctl(fd, TIOCGSERIAL, &serial) != 0 ||
      (serial.flags & static_cast<int>(ASYNC_LOW_LATENCY)) != 0)
    return;
  serial.flags |= static_cast<int>(ASYNC_LOW_LATENCY);
  ioctl(fd, TIOCSSERIAL, &serial);
#else
  (void)fd;
#endif
}

// A pty has no modem lines; the call fails and that is fine.
void SetModemLine(int fd, int line, bool raised) {
  ioctl(fd, raised ? TIOCMBIS : TIOCMBIC, &line);
}

// A terminal as the source of TimedRead.
struct TtySource {
  int fd;

  bool Fill(uint8_t* into, size_t capacity, bool afterReady, size_t& got) {
    got = 0;
    ssize_t n;
    do {
      n = read(fd, into, capacity);
    } while (n < 0 && errno == EINTR);
    if (n > 0) {
      got = static_cast<size_t>(n);
      return true;
    }
    // With VMIN 0 a read gives 0 for "nothing yet"; after poll has called the descriptor
    // ready, nothing means a hang-up, as does EIO.
    return !afterReady && (n == 0 || errno == EAGAIN || errno == EWOULDBLOCK);
  }

  bool Wait(int64_t waitNs, bool& ready) {
    int waitMs = -1;
    if (waitNs >= 0) {
      waitMs = static_cast<int>(std::min<int64_t>((waitNs + kNsPerMs - 1) / kNsPerMs, INT_MAX));
    }
    pollfd entry{fd, POLLIN, 0};
    const int result = poll(&entry, 1, waitMs);
    if (result < 0) return errno == EINTR;
    ready = result > 0 && entry.revents != 0;
    return true;
  }

  int64_t NowNs() const {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
  }
};

bool WaitWritable(int fd) {
  pollfd entry{fd, POLLOUT, 0};
  int result;
  do {
    result = poll(&entry, 1, kWriteStallMs);
  } while (result < 0 && errno == EINTR);
  return result > 0 && (entry.revents & (POLLERR | POLLHUP | POLLNVAL)) == 0 &&
         (entry.revents & POLLOUT) != 0;
}

}  // namespace

bool SerialPort::TtyOpen(const char* path) {
  if (path == nullptr || strnlen(path, kMaxDevicePath) >= kMaxDevicePath) {
    openErrno_ = ENAMETOOLONG;
    return false;
  }
  const int fd = OpenDevice(path);
  if (fd < 0) {
    openErrno_ = errno;
    return false;
  }
  termios probe{};
  if (tcgetattr(fd, &probe) != 0) {
    openErrno_ = errno;
    close(fd);
    return false;
  }
  if (!LockDevice(fd)) {
    openErrno_ = EBUSY;
    close(fd);
    return false;
  }
  ioctl(fd, TIOCEXCL);
  if (!MakeRaw(fd)) {
    openErrno_ = errno;
    ioctl(fd, TIOCNXCL);
    close(fd);
    return false;
  }
  AskLowLatency(fd);
  handle_ = fd;
  ahead_.Clear();
  const LineState initial{};
  state_ = initial;
  TtySetState(initial);
  return true;
}

void SerialPort::TtyClose() {
  const int fd = static_cast<int>(handle_);
  // The exclusive flag belongs to the terminal, not to our descriptor: it would outlive us
  // while anyone else holds the device open.
  ioctl(fd, TIOCNXCL);
  close(fd);
  handle_ = kClosed;
}

bool SerialPort::TtyGetState(LineState& state) const {
  if (handle_ == kClosed) return false;
  state = state_;
  return true;
}

bool SerialPort::TtySetState(const LineState& state) {
  if (handle_ == kClosed) return false;
  const int fd = static_cast<int>(handle_);
  if (!SetLineSpeed(fd, state.baudRate)) return false;
  SetModemLine(fd, TIOCM_DTR, state.dtrEnable);
  SetModemLine(fd, TIOCM_RTS, state.rtsEnable);
  state_ = state;
  return true;
}

// poll() applies the time-outs at each read.
void SerialPort::TtySetTimeouts() {}

size_t SerialPort::TtyWrite(const uint8_t* bytes, size_t count) {
  if (handle_ == kClosed || bytes == nullptr) return 0;
  const int fd = static_cast<int>(handle_);
  size_t written = 0;
  while (written < count) {
    const ssize_t n = write(fd, bytes + written, count - written);
    if (n > 0) {
      written += static_cast<size_t>(n);
    } else if (n < 0 && (errno == EINTR ||
                         ((errno == EAGAIN || errno == EWOULDBLOCK) && WaitWritable(fd)))) {
      continue;
    } else {
      break;
    }
  }
  return written;
}

size_t SerialPort::TtyWaiting() const {
  if (handle_ == kClosed) return 0;
  int queued = 0;
  if (ioctl(static_cast<int>(handle_), FIONREAD, &queued) != 0 || queued < 0) return 0;
  return static_cast<size_t>(queued);
}

size_t SerialPort::TtyRead(uint8_t* buffer, size_t count) {
  if (handle_ == kClosed) return 0;
  TtySource source{static_cast<int>(handle_)};
  return TimedRead(source, ahead_, timeouts_, buffer, count);
}

void SerialPort::TtyPurge() {
  if (handle_ != kClosed) tcflush(static_cast<int>(handle_), TCIOFLUSH);
}

void SerialPort::TtySetBreak(bool on) {
  if (handle_ != kClosed) ioctl(static_cast<int>(handle_), on ? TIOCSBRK : TIOCCBRK);
}

void SerialPort::TtyClearModemLine(bool dtr) {
  if (handle_ != kClosed)
    SetModemLine(static_cast<int>(handle_), dtr ? TIOCM_DTR : TIOCM_RTS, false);
}

}  // namespace rdr::platform
