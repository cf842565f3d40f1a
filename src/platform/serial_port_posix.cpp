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

namespace rdr::platform {
namespace {

constexpr int64_t kNsPerMs = 1000000;
// Longest wait a read computes with; keeps the nanosecond arithmetic far from overflow.
constexpr uint64_t kLongestWaitMs = 1000000000000ull;
// How long a write waits for the driver to take more bytes before it gives up.
constexpr int kWriteStallMs = 3000;
// 0, 1 and 2 stay free so that a handle of 0 still means "closed" to the host.
constexpr int kLowestDescriptor = 3;

int64_t NowNs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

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

ssize_t ReadSome(int fd, uint8_t* buffer, size_t capacity) {
  ssize_t n;
  do {
    n = read(fd, buffer, capacity);
  } while (n < 0 && errno == EINTR);
  return n;
}

// Waits up to `waitNs` (negative: without end) for the descriptor to become readable or to
// hang up. False when poll itself fails.
bool WaitReadable(int fd, int64_t waitNs, bool& ready) {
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

bool SerialPort::Open(const char* path) {
  Close();
  if (path == nullptr || strnlen(path, kMaxDevicePath) >= kMaxDevicePath) return false;
  const int fd = OpenDevice(path);
  if (fd < 0) return false;
  termios probe{};
  if (tcgetattr(fd, &probe) != 0 || !LockDevice(fd)) {
    close(fd);
    return false;
  }
  ioctl(fd, TIOCEXCL);
  if (!MakeRaw(fd)) {
    ioctl(fd, TIOCNXCL);
    close(fd);
    return false;
  }
  AskLowLatency(fd);
  handle_ = fd;
  aheadPos_ = 0;
  aheadLen_ = 0;
  const LineState initial{};
  state_ = initial;
  SetState(initial);
  return true;
}

void SerialPort::Close() {
  if (!IsOpen()) return;
  const int fd = static_cast<int>(handle_);
  // The exclusive flag belongs to the terminal, not to our descriptor: it would outlive us
  // while anyone else holds the device open.
  ioctl(fd, TIOCNXCL);
  close(fd);
  handle_ = kClosed;
  aheadPos_ = 0;
  aheadLen_ = 0;
}

bool SerialPort::GetState(LineState& state) const {
  if (!IsOpen()) return false;
  state = state_;
  return true;
}

bool SerialPort::SetState(const LineState& state) {
  if (!IsOpen()) return false;
  const int fd = static_cast<int>(handle_);
  if (!SetLineSpeed(fd, state.baudRate)) return false;
  SetModemLine(fd, TIOCM_DTR, state.dtrEnable);
  SetModemLine(fd, TIOCM_RTS, state.rtsEnable);
  state_ = state;
  return true;
}

void SerialPort::SetTimeouts(const ReadTimeouts& timeouts) {
  timeouts_ = timeouts;
}

uint32_t SerialPort::Write(const uint8_t* bytes, uint32_t count) {
  if (!IsOpen() || bytes == nullptr) return 0;
  const int fd = static_cast<int>(handle_);
  uint32_t written = 0;
  while (written < count) {
    const ssize_t n = write(fd, bytes + written, count - written);
    if (n > 0) {
      written += static_cast<uint32_t>(n);
    } else if (n < 0 && (errno == EINTR ||
                         ((errno == EAGAIN || errno == EWOULDBLOCK) && WaitWritable(fd)))) {
      continue;
    } else {
      break;
    }
  }
  return written;
}

const uint8_t* SerialPort::BufferedBytes() const {
  return ahead_ + aheadPos_;
}

void SerialPort::Consume(uint32_t count) {
  aheadPos_ += std::min(count, Buffered());
}

// Win32 read time-outs over poll(): the total time-out runs from the call, the interval from
// the last byte received, and neither starts before there is a reason for it.
uint32_t SerialPort::Read(uint8_t* buffer, uint32_t count) {
  if (!IsOpen() || buffer == nullptr || count == 0) return 0;
  // Served from the read-ahead alone: no time-out can run out, so no clock is read.
  if (Buffered() >= count) {
    std::memcpy(buffer, ahead_ + aheadPos_, count);
    aheadPos_ += count;
    return count;
  }
  const int fd = static_cast<int>(handle_);
  const ReadTimeouts& t = timeouts_;
  const bool atOnce =
      t.interval == ReadTimeouts::kReturnAtOnce && t.totalMultiplier == 0 && t.totalConstant == 0;
  const bool useTotal = t.totalMultiplier != 0 || t.totalConstant != 0;
  const bool useInterval = !atOnce && t.interval != 0;
  const uint64_t totalMs = std::min<uint64_t>(
      static_cast<uint64_t>(t.totalMultiplier) * count + t.totalConstant, kLongestWaitMs);
  const int64_t intervalNs = static_cast<int64_t>(t.interval) * kNsPerMs;

  uint32_t got = 0;
  // Set at the first clock reading, which comes before any wait: the total runs from there.
  int64_t deadline = -1;
  int64_t lastByte = -1;
  bool ready = false;
  // A read that may wait polls first: after a command its answer is seldom there yet, and a
  // read that finds nothing is a system call for nothing.
  const bool readFirst = atOnce;
  for (;;) {
    if (aheadPos_ == aheadLen_ && (readFirst || ready)) {
      const ssize_t n = ReadSome(fd, ahead_, sizeof ahead_);
      if (n > 0) {
        aheadPos_ = 0;
        aheadLen_ = static_cast<uint32_t>(n);
      } else if (ready || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) {
        // With VMIN 0 a read gives 0 for "nothing yet"; after poll has called the
        // descriptor ready, nothing means a hang-up, as does EIO.
        return got;
      }
    }
    const bool took = aheadPos_ < aheadLen_;
    if (took) {
      const uint32_t take = std::min(count - got, aheadLen_ - aheadPos_);
      std::memcpy(buffer + got, ahead_ + aheadPos_, take);
      aheadPos_ += take;
      got += take;
      if (got == count) return got;
    }
    if (atOnce) return got;

    const int64_t now = NowNs();
    if (deadline < 0) deadline = now + static_cast<int64_t>(totalMs) * kNsPerMs;
    if (took) lastByte = now;
    int64_t wait = -1;
    if (useTotal) {
      if (now >= deadline) return got;
      wait = deadline - now;
    }
    if (useInterval && lastByte >= 0) {
      const int64_t quiet = lastByte + intervalNs;
      if (now >= quiet) return got;
      wait = wait < 0 ? quiet - now : std::min(wait, quiet - now);
    }
    ready = false;
    if (!WaitReadable(fd, wait, ready)) return got;
  }
}

void SerialPort::Purge() {
  if (!IsOpen()) return;
  tcflush(static_cast<int>(handle_), TCIOFLUSH);
  aheadPos_ = 0;
  aheadLen_ = 0;
}

void SerialPort::SetBreak() {
  if (IsOpen()) ioctl(static_cast<int>(handle_), TIOCSBRK);
}

void SerialPort::ClearBreak() {
  if (IsOpen()) ioctl(static_cast<int>(handle_), TIOCCBRK);
}

void SerialPort::ClearDtr() {
  if (IsOpen()) SetModemLine(static_cast<int>(handle_), TIOCM_DTR, false);
}

void SerialPort::ClearRts() {
  if (IsOpen()) SetModemLine(static_cast<int>(handle_), TIOCM_RTS, false);
}

}  // namespace rdr::platform
