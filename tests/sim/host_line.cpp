/*
 * Drives the host's end of a serial line through a non-blocking descriptor, with poll doing the
 * waiting. Each reading call fixes one deadline at its start and gives poll only what is left of
 * it, so a trickle of bytes cannot stretch the timeout. On a timeout the reads return what has
 * come so far, and callers tell a short answer by its size.
 */
#include "host_line.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace simtest {

namespace {

using Clock = std::chrono::steady_clock;

// Clamped at 0 because poll takes a negative timeout as waiting without end.
int LeftMs(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return static_cast<int>(std::max<long>(left.count(), 0));
}

// B0 marks a rate without a constant here, which SetBaud then sets as a plain number.
speed_t StandardSpeed(uint32_t baud) {
  switch (baud) {
    case 9600:
      return B9600;
    case 19200:
      return B19200;
    case 38400:
      return B38400;
    case 57600:
      return B57600;
    case 115200:
      return B115200;
    case 230400:
      return B230400;
    case 460800:
      return B460800;
    default:
      return B0;
  }
}

}  // namespace

HostLine::HostLine(const std::string& path) {
  fd_ = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd_ < 0) return;
  termios settings{};
  if (tcgetattr(fd_, &settings) != 0) return;
  cfmakeraw(&settings);
  // CLOCAL ignores the modem control lines and CREAD enables the receiver.
  settings.c_cflag |= CLOCAL | CREAD;
  tcsetattr(fd_, TCSANOW, &settings);
  tcflush(fd_, TCIOFLUSH);
}

HostLine::~HostLine() {
  if (fd_ >= 0) close(fd_);
}

bool HostLine::SetBaud(uint32_t baud) {
  const speed_t speed = StandardSpeed(baud);
  if (speed == B0) return SetOtherSpeed(fd_, baud);
  termios settings{};
  if (tcgetattr(fd_, &settings) != 0) return false;
  cfsetispeed(&settings, speed);
  cfsetospeed(&settings, speed);
  return tcsetattr(fd_, TCSANOW, &settings) == 0;
}

bool HostLine::Write(const Bytes& bytes) {
  return write(fd_, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
}

Bytes HostLine::Read(size_t count, int timeoutMs) {
  Bytes got;
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  while (got.size() < count) {
    pollfd fds{fd_, POLLIN, 0};
    if (poll(&fds, 1, LeftMs(deadline)) <= 0) break;
    uint8_t chunk[1024];
    // Never asks for more than is still missing, so bytes of a following answer stay in the line
    // for the next call.
    const ssize_t n = read(fd_, chunk, std::min(sizeof chunk, count - got.size()));
    if (n <= 0) break;
    got.insert(got.end(), chunk, chunk + n);
  }
  return got;
}

Bytes HostLine::ReadUntil(const Bytes& tail, int timeoutMs) {
  Bytes got;
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  // Compares from the back; the size test comes first, since the comparison would otherwise run
  // past the start of a short `got`.
  while (got.size() < tail.size() || !std::equal(tail.rbegin(), tail.rend(), got.rbegin())) {
    // One byte at a time, so that nothing behind the tail is consumed.
    const Bytes next = Read(1, LeftMs(deadline));
    if (next.empty()) break;
    got.push_back(next[0]);
  }
  return got;
}

bool HostLine::SeesHangUp(int timeoutMs) {
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    pollfd fds{fd_, POLLIN, 0};
    if (poll(&fds, 1, LeftMs(deadline)) <= 0) return false;
    if (fds.revents & POLLHUP) return true;
    uint8_t byte = 0;
    // Pending input is read away, or poll would keep returning at once for it. End of file and EIO
    // also count as a hang-up.
    const ssize_t n = read(fd_, &byte, 1);
    if (n == 0 || (n < 0 && errno == EIO)) return true;
  }
}

Bytes HostFrame(uint8_t station, const Bytes& payload) {
  // Sized up front: growing a three-byte vector by insert trips GCC 12's -Warray-bounds.
  Bytes frame(3 + payload.size());
  // Exactly 256 bytes still go out under 0x02, with LEN 0; 300 bytes give 0x82 and LEN 44.
  frame[0] = payload.size() > 256 ? 0x82 : 0x02;
  frame[1] = station;
  frame[2] = static_cast<uint8_t>(payload.size() & 0xFF);
  std::copy(payload.begin(), payload.end(), frame.begin() + 3);
  // The XOR starts at the station and leaves STX out: FF ^ 01 ^ 67 gives the 99 of kDetectFrame.
  uint8_t bcc = 0;
  for (size_t i = 1; i < frame.size(); ++i) bcc ^= frame[i];
  frame.push_back(bcc);
  frame.push_back(0x03);
  return frame;
}

}  // namespace simtest
