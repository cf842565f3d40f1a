#include <sys/stat.h>

#include <cstdio>
#include <cstring>

#include "platform/device_path.h"

namespace rdr::platform {

bool DevicePath(const char* name, char* path, size_t capacity) {
  struct stat info {};
  const bool asGiven = std::strchr(name, '/') != nullptr || lstat(name, &info) == 0;
  const int written = std::snprintf(path, capacity, "%s%s", asGiven ? "" : "/dev/", name);
  return written > 0 && static_cast<size_t>(written) < capacity;
}

}  // namespace rdr::platform
