// Options every subcommand shares, set on the top level ("rdr --baud 9600 send ...") or after
// the subcommand ("rdr send ... --baud 9600").
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

namespace rdrtool {

struct CommonOptions {
  std::optional<int32_t> baud;      // fixed rate instead of probing
  std::optional<uint8_t> protocol;  // 0 ascii, 1 binary; fixed instead of probing
  std::optional<int32_t> timeoutMs;
  bool json = false;
  bool noCache = false;  // neither use nor update the settings cache
};

// Human-readable text goes to stdout unless --json holds stdout for the document.
inline std::FILE* HumanOut(const CommonOptions& options) {
  return options.json ? stderr : stdout;
}

const char* ProtocolName(uint8_t protocol);

}  // namespace rdrtool
