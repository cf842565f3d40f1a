#include "device_name.h"

#include <cstring>

namespace rdrpcsc {

namespace {

constexpr int32_t kHighestRate = 4000000;

// The decimal number in [begin, end); -1 when it is none or out of range.
int32_t Rate(const char* begin, const char* end) {
  if (begin == end) return -1;
  int32_t value = 0;
  for (const char* c = begin; c != end; ++c) {
    if (*c < '0' || *c > '9') return -1;
    value = value * 10 + (*c - '0');
    if (value > kHighestRate) return -1;
  }
  return value > 0 ? value : -1;
}

bool Protocol(const char* text, uint8_t& protocol) {
  if (std::strcmp(text, "ascii") == 0) {
    protocol = 0;
  } else if (std::strcmp(text, "binary") == 0) {
    protocol = 1;
  } else {
    return false;
  }
  return true;
}

bool CopyPort(const char* begin, size_t size, LinkSettings& settings) {
  if (size == 0 || size >= kPortNameSize) return false;
  std::memcpy(settings.port, begin, size);
  settings.port[size] = '\0';
  return true;
}

}  // namespace

bool ParseDeviceName(const char* name, LinkSettings& settings) {
  settings = LinkSettings{};
  if (name == nullptr) return false;
  const size_t size = std::strlen(name);
  const char* last = std::strrchr(name, ':');
  // PORT:BAUD:PROTOCOL only when the last field is a protocol; otherwise the name is a port.
  uint8_t protocol = 0;
  if (last == nullptr || !Protocol(last + 1, protocol)) return CopyPort(name, size, settings);
  const char* middle = last;
  while (middle > name && *(middle - 1) != ':') --middle;
  if (middle == name) return false;  // "115200:binary" names no port
  const int32_t baud = Rate(middle, last);
  if (baud < 0) return false;
  if (!CopyPort(name, static_cast<size_t>(middle - 1 - name), settings)) return false;
  settings.probe = false;
  settings.baud = baud;
  settings.protocol = protocol;
  return true;
}

}  // namespace rdrpcsc
