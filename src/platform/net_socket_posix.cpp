/*
 * Runs a TCP connection over a non-blocking BSD socket, with poll supplying the waits. ConnectTcp
 * resolves the name and tries its addresses in turn through ConnectOne, which gets its descriptor
 * from NewSocket; the descriptor then passes to the other calls as an intptr_t until CloseSocket.
 * These calls share no state but the descriptor, and poll, send and recv are repeated when a
 * signal cuts them short. The caller owns the socket once ConnectTcp returns 0.
 */
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>

#include "platform/net_socket.h"
#include "platform/port_settings.h"

namespace rdr::platform {
namespace {

constexpr int64_t kNsPerMs = 1000000;
// 0, 1 and 2 stay free so that a handle of 0 still means "closed" to the host.
constexpr int kLowestDescriptor = 3;
#if defined(MSG_NOSIGNAL)
// A peer that has gone must not kill the host with SIGPIPE.
constexpr int kSendFlags = MSG_NOSIGNAL;
#else
// Here ConnectOne sets SO_NOSIGPIPE on the socket instead, where the system defines it.
constexpr int kSendFlags = 0;
#endif

// Rounds up, so that a wait of 1 ns becomes 1 ms and not a poll that returns at once; 1500000 ns
// gives 2. A negative wait becomes -1, which poll takes as endless.
int MsOf(int64_t waitNs) {
  if (waitNs < 0) return -1;
  return static_cast<int>(std::min<int64_t>((waitNs + kNsPerMs - 1) / kNsPerMs, INT_MAX));
}

int PollOne(int fd, short events, int waitMs, short& revents) {
  pollfd entry{fd, events, 0};
  int result;
  do {
    result = poll(&entry, 1, waitMs);
  } while (result < 0 && errno == EINTR);
  revents = entry.revents;
  return result;
}

int NewSocket(const addrinfo& info) {
  int fd = socket(info.ai_family, info.ai_socktype, info.ai_protocol);
  if (fd < 0) return fd;
  // F_DUPFD_CLOEXEC picks the lowest free descriptor from 3 up. The low one is closed whether or
  // not the copy worked.
  if (fd < kLowestDescriptor) {
    const int moved = fcntl(fd, F_DUPFD_CLOEXEC, kLowestDescriptor);
    close(fd);
    fd = moved;
    if (fd < 0) return fd;
  }
  // Set apart from socket() so that it builds where SOCK_CLOEXEC and SOCK_NONBLOCK are missing.
  if (fcntl(fd, F_SETFD, FD_CLOEXEC) != 0 ||
      fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// One address: a non-blocking connect, then poll for its end.
int ConnectOne(const addrinfo& info, uint32_t timeoutMs, int& fd) {
  fd = NewSocket(info);
  if (fd < 0) return errno;
#if defined(SO_NOSIGPIPE)
  const int on = 1;
  setsockopt(fd, SOL_SOCKET, SO_NOSIGPIPE, &on, sizeof on);
#endif
  int error = 0;
  if (connect(fd, info.ai_addr, info.ai_addrlen) != 0) {
    error = errno;
    if (error == EINPROGRESS || error == EINTR) {
      short revents = 0;
      const int result = PollOne(fd, POLLOUT, static_cast<int>(timeoutMs), revents);
      socklen_t length = sizeof error;
      // A poll that reports the socket tells only that the attempt has ended; SO_ERROR tells how,
      // and leaves 0 in `error` when the connection was made.
      if (result == 0) {
        error = ETIMEDOUT;
      } else if (result < 0 || getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) {
        error = errno;
      }
    }
  }
  if (error != 0) {
    close(fd);
    fd = -1;
    return error;
  }
  const int noDelay = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &noDelay, sizeof noDelay);
  return 0;
}

}  // namespace

int ConnectTcp(const char* host, const char* service, uint32_t timeoutMs, intptr_t& socket) {
  socket = kNoSocket;
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* found = nullptr;
  const int resolved = getaddrinfo(host, service, &hints, &found);
  if (resolved != 0 || found == nullptr) {
    if (resolved == EAI_SYSTEM && errno != 0) return errno;
    return kNameNotResolved;
  }
  int error = EHOSTUNREACH;
  // The time-out starts afresh for each address: two silent ones at 3000 ms take about 6 s, with
  // the name lookup on top. When none connects, the last one's error is returned.
  for (const addrinfo* a = found; a != nullptr; a = a->ai_next) {
    int fd = -1;
    error = ConnectOne(*a, timeoutMs, fd);
    if (error == 0) {
      socket = fd;
      break;
    }
  }
  freeaddrinfo(found);
  return error;
}

void CloseSocket(intptr_t socket) {
  if (socket != kNoSocket) close(static_cast<int>(socket));
}

size_t SendBytes(intptr_t socket, const uint8_t* bytes, size_t count, int stallMs, bool& gone) {
  const int fd = static_cast<int>(socket);
  size_t sent = 0;
  while (sent < count) {
    const ssize_t n = send(fd, bytes + sent, count - sent, kSendFlags);
    if (n > 0) {
      sent += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      short revents = 0;
      if (PollOne(fd, POLLOUT, stallMs, revents) > 0 && (revents & POLLOUT) != 0 &&
          (revents & (POLLERR | POLLHUP | POLLNVAL)) == 0) {
        continue;
      }
      // After a plain time-out `revents` is 0, so `gone` becomes false and the short count alone
      // tells of the stall.
      gone = (revents & (POLLERR | POLLHUP | POLLNVAL)) != 0;
      break;
    }
    gone = true;
    break;
  }
  return sent;
}

size_t SocketPending(intptr_t socket) {
  int queued = 0;
  if (ioctl(static_cast<int>(socket), FIONREAD, &queued) != 0 || queued < 0) return 0;
  return static_cast<size_t>(queued);
}

bool ReceiveBytes(intptr_t socket, uint8_t* into, size_t capacity, size_t& got) {
  got = 0;
  ssize_t n;
  do {
    n = recv(static_cast<int>(socket), into, capacity, 0);
  } while (n < 0 && errno == EINTR);
  if (n > 0) {
    got = static_cast<size_t>(n);
    return true;
  }
  // recv gives 0 when the peer has closed, which returns false here like a real error. `capacity`
  // must be above 0, or its 0 would look like a close.
  return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
}

bool WaitSocket(intptr_t socket, int64_t waitNs, bool& ready) {
  short revents = 0;
  const int result = PollOne(static_cast<int>(socket), POLLIN, MsOf(waitNs), revents);
  if (result < 0) return false;
  // An error or hang-up counts as ready too, so that a ReceiveBytes that follows can report it.
  ready = result > 0 && revents != 0;
  return true;
}

int64_t MonotonicNs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

}  // namespace rdr::platform
