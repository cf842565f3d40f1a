// The settings the tool last found for each port, so that the next run opens at them at once
// instead of probing: one line "BAUD PROTOCOL PATH" a port in $XDG_CACHE_HOME/rdr/ports
// (~/.cache/rdr/ports). A cache that cannot be read or written is as good as an empty one.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace rdrtool {

struct CachedSettings {
  int32_t baud = 0;
  uint8_t protocol = 0;
};

// The key of a port: its path as the library opens it, made absolute without following links
// (a link such as /tmp/rdr0 is the stable name).
std::string CacheKey(const std::string& port);

std::optional<CachedSettings> LookUpSettings(const std::string& port);
void RememberSettings(const std::string& port, const CachedSettings& settings);
void ForgetSettings(const std::string& port);

}  // namespace rdrtool
