// SerialPort over the fake line (fake_line.h). Replay: a write hands out the next answer, a
// read takes what has arrived and, when that is not enough, lets the virtual clock run on by
// the time-out the real port would have waited. Record: a plain terminal with the same read
// time-outs, every byte read kept as part of the answer to the last write.
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "fake_line.h"
#include "platform/serial_port.h"

namespace rdr::platform {

namespace {
constexpr int64_t kNsPerMs = 1000000;
constexpr intptr_t kFakeHandle = 3;
// What a read that had to wait for ever costs on the virtual clock.
constexpr int64_t kForeverNs = 3600000 * kNsPerMs;

int64_t RealNowNs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

speed_t SpeedOf(uint32_t rate) {
  switch (rate) {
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
      return B9600;
  }
}

bool AtOnce(const ReadTimeouts& t) {
  return t.interval == ReadTimeouts::kReturnAtOnce && t.totalMultiplier == 0 &&
         t.totalConstant == 0;
}

int64_t TotalNs(const ReadTimeouts& t, size_t count) {
  if (t.totalMultiplier == 0 && t.totalConstant == 0) return -1;
  return (static_cast<int64_t>(t.totalMultiplier) * static_cast<int64_t>(count) + t.totalConstant) *
         kNsPerMs;
}

size_t RecordRead(int fd, const ReadTimeouts& t, uint8_t* buffer, size_t count) {
  const int64_t start = RealNowNs();
  const int64_t total = TotalNs(t, count);
  size_t got = 0;
  int64_t lastByte = -1;
  for (;;) {
    const ssize_t n = read(fd, buffer + got, count - got);
    if (n > 0) {
      got += static_cast<size_t>(n);
      lastByte = RealNowNs();
      if (got == count) return got;
    }
    if (AtOnce(t)) return got;
    const int64_t now = RealNowNs();
    int64_t wait = total < 0 ? -1 : start + total - now;
    if (total >= 0 && wait <= 0) return got;
    if (t.interval != 0 && lastByte >= 0) {
      const int64_t quiet = lastByte + static_cast<int64_t>(t.interval) * kNsPerMs - now;
      if (quiet <= 0) return got;
      wait = wait < 0 ? quiet : std::min(wait, quiet);
    }
    pollfd entry{fd, POLLIN, 0};
    const int ms = wait < 0 ? -1 : static_cast<int>((wait + kNsPerMs - 1) / kNsPerMs);
    if (poll(&entry, 1, ms) < 0) return got;
  }
}
}  // namespace

bool SerialPort::Open(const char* path) {
  Close();
  if (path == nullptr || strnlen(path, kMaxDevicePath) >= kMaxDevicePath) return false;
  fuzz::FakeLine& line = fuzz::Line();
  if (line.recording) {
    const int fd = open(path, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    termios settings{};
    tcgetattr(fd, &settings);
    cfmakeraw(&settings);
    settings.c_cflag |= CLOCAL | CREAD;
    tcsetattr(fd, TCSANOW, &settings);
    line.fd = fd;
    handle_ = fd;
  } else {
    handle_ = kFakeHandle;
  }
  // The fake line keeps its own queue; the read-ahead counts mirror it, so that Buffered()
  // tells what has arrived and not been taken, as on the real port.
  ahead_.Clear();
  state_ = LineState{};
  SetState(state_);
  return true;
}

void SerialPort::Close() {
  if (!IsOpen()) return;
  fuzz::FakeLine& line = fuzz::Line();
  if (line.recording && line.fd >= 0) {
    close(line.fd);
    line.fd = -1;
  }
  handle_ = kClosed;
}

bool SerialPort::GetState(LineState& state) const {
  if (!IsOpen()) return false;
  state = state_;
  return true;
}

bool SerialPort::SetState(const LineState& state) {
  if (!IsOpen()) return false;
  fuzz::FakeLine& line = fuzz::Line();
  if (line.recording) {
    termios settings{};
    tcgetattr(line.fd, &settings);
    cfsetispeed(&settings, SpeedOf(state.baudRate));
    cfsetospeed(&settings, SpeedOf(state.baudRate));
    tcsetattr(line.fd, TCSANOW, &settings);
  }
  state_ = state;
  return true;
}

void SerialPort::SetTimeouts(const ReadTimeouts& timeouts) {
  timeouts_ = timeouts;
}

size_t SerialPort::Write(const uint8_t* bytes, size_t count) {
  if (!IsOpen() || bytes == nullptr || count == 0) return 0;
  fuzz::FakeLine& line = fuzz::Line();
  line.written.insert(line.written.end(), bytes, bytes + count);
  ++line.writes;
  if (line.recording) {
    size_t done = 0;
    while (done < count) {
      const ssize_t n = write(line.fd, bytes + done, count - done);
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    line.recorded.emplace_back();
    return done;
  }
  line.ReleaseNext();
  ahead_.len = line.Pending();
  return count;
}

size_t SerialPort::Read(uint8_t* buffer, size_t count) {
  if (!IsOpen() || buffer == nullptr || count == 0) return 0;
  fuzz::FakeLine& line = fuzz::Line();
  if (line.recording) {
    const size_t got = RecordRead(line.fd, timeouts_, buffer, count);
    // Bytes before the first write answer nothing the replay could hand them out with.
    if (!line.recorded.empty()) {
      line.recorded.back().insert(line.recorded.back().end(), buffer, buffer + got);
    }
    return got;
  }
  const size_t got = std::min(count, line.Pending());
  if (got > 0) std::memcpy(buffer, line.pending.data() + line.pendingPos, got);
  line.pendingPos += got;
  if (got < count && !AtOnce(timeouts_)) {
    const int64_t total = TotalNs(timeouts_, count);
    const int64_t interval = static_cast<int64_t>(timeouts_.interval) * kNsPerMs;
    int64_t waited = total < 0 ? kForeverNs : total;
    if (got > 0 && timeouts_.interval != 0) waited = std::min(waited, interval);
    line.nowNs += waited;
  }
  ahead_.len = line.Pending();
  return got;
}

size_t SerialPort::Waiting() const {
  if (!IsOpen()) return 0;
  const fuzz::FakeLine& line = fuzz::Line();
  if (!line.recording) return line.Pending();
  int queued = 0;
  if (ioctl(line.fd, FIONREAD, &queued) != 0 || queued < 0) return 0;
  return static_cast<size_t>(queued);
}

const uint8_t* SerialPort::BufferedBytes() const {
  const fuzz::FakeLine& line = fuzz::Line();
  return line.pending.data() + line.pendingPos;
}

void SerialPort::Consume(size_t count) {
  fuzz::FakeLine& line = fuzz::Line();
  line.pendingPos += std::min(count, line.Pending());
  ahead_.len = line.Pending();
}

void SerialPort::Purge() {
  if (!IsOpen()) return;
  fuzz::FakeLine& line = fuzz::Line();
  if (line.recording) {
    tcflush(line.fd, TCIOFLUSH);
    return;
  }
  line.pending.clear();
  line.pendingPos = 0;
  ahead_.len = 0;
}

intptr_t SerialPort::NativeHandle() const {
  return handle_ == kClosed ? 0 : handle_;
}

void SerialPort::SetBreak() {}
void SerialPort::ClearBreak() {}
void SerialPort::ClearDtr() {}
void SerialPort::ClearRts() {}

}  // namespace rdr::platform
