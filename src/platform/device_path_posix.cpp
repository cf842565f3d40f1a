/*
 * Decides whether a port name is already a path and puts /dev/ before it if not.
 */
#include <sys/stat.h>

#include <cstdio>
#include <cstring>

#include "platform/device_path.h"

namespace rdr::platform {

namespace {

bool StartsWith(const char* name, const char* prefix) {
  return std::strncmp(name, prefix, std::strlen(prefix)) == 0;
}

}  // namespace

bool DevicePath(const char* name, char* path, size_t capacity) {
  struct stat info {};
  // lstat does not follow links, so a symbolic link whose target is absent still counts as
  // existing.
  const bool asGiven = name[0] == '/' || StartsWith(name, "./") || StartsWith(name, "../") ||
                       std::strstr(name, "://") != nullptr || lstat(name, &info) == 0;
  const int written = std::snprintf(path, capacity, "%s%s", asGiven ? "" : "/dev/", name);
  // snprintf returns the full length without the terminator, so a result equal to capacity means
  // truncation.
  return written > 0 && static_cast<size_t>(written) < capacity;
}

}  // namespace rdr::platform
