// The few socket calls a network port needs, over BSD sockets or Winsock: connect with a
// time-out, send, receive without waiting, wait for input. One implementation per OS.
#pragma once

#include <cstddef>
#include <cstdint>

namespace rdr::platform {

inline constexpr intptr_t kNoSocket = -1;

// Resolves `host` and connects to `service` on the first address that answers within
// `timeoutMs`, with TCP_NODELAY set and the socket non-blocking. Returns 0 and the socket,
// or the errno value of the failure (ECONNREFUSED, ETIMEDOUT, EHOSTUNREACH, ...;
// kNameNotResolved when the name has no address).
int ConnectTcp(const char* host, const char* service, uint32_t timeoutMs, intptr_t& socket);
void CloseSocket(intptr_t socket);

// Sends all `count` bytes, waiting up to `stallMs` each time the socket takes none. Returns
// the bytes sent; fewer when the connection failed or stalled (`gone` set when it failed).
size_t SendBytes(intptr_t socket, const uint8_t* bytes, size_t count, int stallMs, bool& gone);
// Bytes the socket holds for reading; 0 when it cannot tell.
size_t SocketPending(intptr_t socket);
// Takes what has arrived, up to `capacity`, without waiting, and sets `got` to the count (0
// for nothing yet); false when the peer closed the connection or it failed.
bool ReceiveBytes(intptr_t socket, uint8_t* into, size_t capacity, size_t& got);
// Waits up to `waitNs` (negative: without end) for input or a closed connection; `ready`
// tells which of the two came. False when the wait itself fails.
bool WaitSocket(intptr_t socket, int64_t waitNs, bool& ready);

int64_t MonotonicNs();

}  // namespace rdr::platform
