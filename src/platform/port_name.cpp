#include "platform/port_name.h"

#include <cstring>

namespace rdr::platform {
namespace {

struct SchemeName {
  const char* prefix;
  NetScheme scheme;
};
constexpr SchemeName kSchemes[] = {{"rfc2217://", NetScheme::kRfc2217},
                                   {"socket://", NetScheme::kSocket}};

char Lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Length of the scheme prefix of `name`, 0 when there is none.
size_t PrefixLength(const char* name, NetScheme& scheme) {
  // The zero that ends `name` matches no prefix character, so a short name stops the comparison in
  // time.
  for (const SchemeName& s : kSchemes) {
    size_t i = 0;
    while (s.prefix[i] != 0 && Lower(name[i]) == s.prefix[i]) ++i;
    if (s.prefix[i] == 0) {
      scheme = s.scheme;
      return i;
    }
  }
  scheme = NetScheme::kNone;
  return 0;
}

bool CopyHost(const char* begin, size_t length, char* host) {
  if (length == 0 || length >= kMaxHostName) return false;
  std::memcpy(host, begin, length);
  host[length] = 0;
  return true;
}

bool CopyPort(const char* text, char* service) {
  // Looks at no more than kMaxService characters; text that fills them all is refused as too long.
  const size_t length = strnlen(text, kMaxService);
  if (length == 0 || length >= kMaxService) return false;
  unsigned value = 0;
  for (size_t i = 0; i < length; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    value = value * 10 + static_cast<unsigned>(text[i] - '0');
  }
  if (value == 0 || value > 65535) return false;
  std::memcpy(service, text, length + 1);
  return true;
}

}  // namespace

NetScheme SchemeOf(const char* name) {
  NetScheme scheme;
  PrefixLength(name, scheme);
  return scheme;
}

bool ParseNetAddress(const char* name, NetAddress& address) {
  address = NetAddress{};
  if (name == nullptr) return false;
  NetScheme scheme;
  const char* rest = name + PrefixLength(name, scheme);
  if (scheme == NetScheme::kNone) return false;
  // Offsets into `rest` of the host's end and of the colon before the port.
  size_t colon;
  if (rest[0] == '[') {
    // For "[::1]:4000" `close` is 4, the host is the 3 characters from offset 1, and `colon`
    // becomes 5. "[]:4000" fails in CopyHost with length 0.
    const size_t close = std::strcspn(rest, "]");
    if (rest[close] == 0 || rest[close + 1] != ':') return false;
    if (!CopyHost(rest + 1, close - 1, address.host)) return false;
    colon = close + 1;
  } else {
    // Exactly one colon: an address with more needs the brackets.
    colon = std::strcspn(rest, ":");
    if (rest[colon] == 0 || std::strchr(rest + colon + 1, ':') != nullptr) return false;
    if (!CopyHost(rest, colon, address.host)) return false;
  }
  if (!CopyPort(rest + colon + 1, address.service)) return false;
  // Set last, so that a failed parse leaves the scheme as NetAddress{} has it, even when the host
  // is already filled.
  address.scheme = scheme;
  return true;
}

}  // namespace rdr::platform
