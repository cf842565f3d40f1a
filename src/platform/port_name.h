// Port names that name a network port rather than a device: rfc2217://HOST:PORT (telnet with
// the COM-port option, the server sets the remote line) and socket://HOST:PORT (raw TCP, the
// line's settings fixed at the server). HOST is a name, an IPv4 address or an IPv6 address
// in brackets; PORT is a number from 1 to 65535.
#pragma once

#include <cstddef>

namespace rdr::platform {

enum class NetScheme { kNone, kRfc2217, kSocket };

inline constexpr size_t kMaxHostName = 128;  // terminating zero included
inline constexpr size_t kMaxService = 6;

struct NetAddress {
  NetScheme scheme = NetScheme::kNone;
  char host[kMaxHostName] = {};
  char service[kMaxService] = {};  // the port number as text
};

// The scheme a name begins with (letter case ignored); kNone for a device name.
NetScheme SchemeOf(const char* name);
inline bool IsNetworkPortName(const char* name) {
  return name != nullptr && SchemeOf(name) != NetScheme::kNone;
}

// Splits a network port name. False when the scheme is unknown, the host is empty or too
// long, or the port is missing, not a number or out of range.
bool ParseNetAddress(const char* name, NetAddress& address);

}  // namespace rdr::platform
