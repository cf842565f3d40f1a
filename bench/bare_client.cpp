/*
 * Opens a serial device in raw mode and exchanges bytes on that one descriptor: Open must succeed
 * first, then Exchange writes the request and hands over to ReadAll, which polls before each read.
 */
#include "bare_client.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

namespace rdrbench {

namespace {
constexpr int kAnswerWaitMs = 1000;
}  // namespace

bool BareClient::Open(const std::string& path) {
  Close();
  fd_ = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd_ < 0) return false;
  termios raw{};
  if (tcgetattr(fd_, &raw) != 0) return false;
  cfmakeraw(&raw);
  // With VMIN and VTIME both 0 a read never waits for bytes; the waiting is left to poll.
  raw.c_cc[VMIN] = 0;
  raw.c_cc[VTIME] = 0;
  return tcsetattr(fd_, TCSANOW, &raw) == 0;
}

void BareClient::Close() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
}

bool BareClient::Exchange(const Bytes& request, uint8_t* buffer, size_t expect) {
  if (write(fd_, request.data(), request.size()) != static_cast<ssize_t>(request.size())) {
    return false;
  }
  return ReadAll(buffer, expect);
}

bool BareClient::ReadAll(uint8_t* buffer, size_t expect) {
  size_t got = 0;
  while (got < expect) {
    pollfd entry{fd_, POLLIN, 0};
    // The wait starts anew with each poll, so it limits the silence between bytes, not the whole
    // answer.
    if (poll(&entry, 1, kAnswerWaitMs) <= 0) return false;
    const ssize_t n = read(fd_, buffer + got, expect - got);
    if (n > 0) got += static_cast<size_t>(n);
    if (n < 0 && errno != EAGAIN && errno != EINTR) return false;
  }
  return true;
}

ssize_t BareClient::ReadNow(uint8_t* buffer, size_t capacity) const {
  return read(fd_, buffer, capacity);
}

}  // namespace rdrbench
