// DEVICENAME of a reader.conf entry: the port and, so that pcscd need not wait for probing at
// every start, the link settings.
//
//   PORT:BAUD:PROTOCOL    /dev/serial/by-id/usb-...-port0:115200:binary
//   PORT                  probe every rate and both protocols (takes seconds)
//
// PROTOCOL is "ascii" or "binary". The settings are read from the end, so a port whose
// name holds colons (a /dev/serial/by-path link) is named whole.
#pragma once

#include <cstddef>
#include <cstdint>

namespace rdrpcsc {

inline constexpr size_t kPortNameSize = 128;  // as RDR_OpenComm takes them

struct LinkSettings {
  char port[kPortNameSize] = {};
  bool probe = true;
  int32_t baud = 0;
  uint8_t protocol = 0;  // 0 ascii, 1 binary
};

// False for an empty or too long name, a rate that is no number, or an unknown protocol.
bool ParseDeviceName(const char* name, LinkSettings& settings);

}  // namespace rdrpcsc
