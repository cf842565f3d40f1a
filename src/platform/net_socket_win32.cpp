#include <winsock2.h>
#include <ws2tcpip.h>
// After winsock2.h, which must come before it.
#include <windows.h>

#include <cerrno>

#include "platform/length.h"
#include "platform/net_socket.h"
#include "platform/port_settings.h"

namespace rdr::platform {
namespace {

constexpr int64_t kNsPerMs = 1000000;

// Winsock wants WSAStartup once per process before any call; the library never unloads it,
// as another part of the host may use Winsock too.
bool WinsockReady() {
  static const bool ready = [] {
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  return ready;
}

// The errno value for a Winsock error, so that both OS report open errors alike.
int ErrnoOf(int error) {
  switch (error) {
    case WSAECONNREFUSED:
      return ECONNREFUSED;
    case WSAETIMEDOUT:
      return ETIMEDOUT;
    case WSAEHOSTUNREACH:
      return EHOSTUNREACH;
    case WSAENETUNREACH:
      return ENETUNREACH;
    case WSAECONNRESET:
      return ECONNRESET;
    case WSAEADDRNOTAVAIL:
      return EADDRNOTAVAIL;
    case WSAEACCES:
      return EACCES;
    default:
      return EIO;
  }
}

SOCKET AsSocket(intptr_t socket) {
  return static_cast<SOCKET>(socket);
}

timeval TimevalOf(int64_t waitNs) {
  const int64_t ms = (waitNs + kNsPerMs - 1) / kNsPerMs;
  timeval t;
  t.tv_sec = static_cast<long>(ms / 1000);
  t.tv_usec = static_cast<long>(ms % 1000) * 1000;
  return t;
}

// Waits for the socket to become readable (or, with `write`, writable); the number select
// gives: 1 ready, 0 timed out, negative failed.
int SelectOne(SOCKET s, bool write, int64_t waitNs) {
  fd_set set;
  FD_ZERO(&set);
  FD_SET(s, &set);
  fd_set failed;
  FD_ZERO(&failed);
  FD_SET(s, &failed);
  timeval t = TimevalOf(waitNs);
  return select(0, write ? nullptr : &set, write ? &set : nullptr, &failed,
                waitNs < 0 ? nullptr : &t);
}

int ConnectOne(const addrinfo& info, uint32_t timeoutMs, SOCKET& out) {
  out = INVALID_SOCKET;
  const SOCKET s = socket(info.ai_family, info.ai_socktype, info.ai_protocol);
  if (s == INVALID_SOCKET) return ErrnoOf(WSAGetLastError());
  u_long nonBlocking = 1;
  // FIONBIO is an unsigned constant; the call takes it as a long.
  ioctlsocket(s, static_cast<long>(FIONBIO), &nonBlocking);
  int error = 0;
  if (connect(s, info.ai_addr, static_cast<int>(info.ai_addrlen)) == SOCKET_ERROR) {
    error = WSAGetLastError();
    if (error == WSAEWOULDBLOCK) {
      const int result = SelectOne(s, true, static_cast<int64_t>(timeoutMs) * kNsPerMs);
      int length = sizeof error;
      if (result == 0) {
        error = WSAETIMEDOUT;
      } else if (result < 0 || getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error),
                                          &length) != 0) {
        error = WSAGetLastError();
      }
    }
  }
  if (error != 0) {
    closesocket(s);
    return ErrnoOf(error);
  }
  const BOOL noDelay = TRUE;
  setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&noDelay), sizeof noDelay);
  out = s;
  return 0;
}

}  // namespace

int ConnectTcp(const char* host, const char* service, uint32_t timeoutMs, intptr_t& socket) {
  socket = kNoSocket;
  if (!WinsockReady()) return EIO;
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_protocol = IPPROTO_TCP;
  addrinfo* found = nullptr;
  if (getaddrinfo(host, service, &hints, &found) != 0 || found == nullptr) {
    return kNameNotResolved;
  }
  int error = EHOSTUNREACH;
  for (const addrinfo* a = found; a != nullptr; a = a->ai_next) {
    SOCKET s = INVALID_SOCKET;
    error = ConnectOne(*a, timeoutMs, s);
    if (error == 0) {
      socket = static_cast<intptr_t>(s);
      break;
    }
  }
  freeaddrinfo(found);
  return error;
}

void CloseSocket(intptr_t socket) {
  if (socket != kNoSocket) closesocket(AsSocket(socket));
}

size_t SendBytes(intptr_t socket, const uint8_t* bytes, size_t count, int stallMs, bool& gone) {
  const SOCKET s = AsSocket(socket);
  size_t sent = 0;
  while (sent < count) {
    // Winsock counts in int: a longer rest goes in several sends.
    const int n = send(s, reinterpret_cast<const char*>(bytes + sent), Int32From(count - sent), 0);
    if (n > 0) {
      sent += static_cast<size_t>(n);
      continue;
    }
    if (n == SOCKET_ERROR && WSAGetLastError() == WSAEWOULDBLOCK &&
        SelectOne(s, true, static_cast<int64_t>(stallMs) * kNsPerMs) > 0) {
      continue;
    }
    gone = n == SOCKET_ERROR && WSAGetLastError() != WSAEWOULDBLOCK;
    break;
  }
  return sent;
}

size_t SocketPending(intptr_t socket) {
  u_long queued = 0;
  if (ioctlsocket(AsSocket(socket), FIONREAD, &queued) != 0) return 0;
  return queued;
}

bool ReceiveBytes(intptr_t socket, uint8_t* into, size_t capacity, size_t& got) {
  got = 0;
  const int n = recv(AsSocket(socket), reinterpret_cast<char*>(into), Int32From(capacity), 0);
  if (n > 0) {
    got = static_cast<size_t>(n);
    return true;
  }
  return n == SOCKET_ERROR && WSAGetLastError() == WSAEWOULDBLOCK;
}

bool WaitSocket(intptr_t socket, int64_t waitNs, bool& ready) {
  const int result = SelectOne(AsSocket(socket), false, waitNs);
  if (result < 0) return false;
  ready = result > 0;
  return true;
}

int64_t MonotonicNs() {
  LARGE_INTEGER frequency;
  LARGE_INTEGER now;
  QueryPerformanceFrequency(&frequency);
  QueryPerformanceCounter(&now);
  // Whole seconds and the rest apart, so that the product cannot overflow.
  const int64_t seconds = now.QuadPart / frequency.QuadPart;
  const int64_t rest = now.QuadPart % frequency.QuadPart;
  return seconds * 1000000000 + rest * 1000000000 / frequency.QuadPart;
}

}  // namespace rdr::platform
