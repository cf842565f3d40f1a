/*
 * Puts the device prefix before a bare port name: COM10 becomes \\.\COM10, the form Windows needs
 * for port numbers above 9.
 */
#include <cstdio>
#include <cstring>

#include "platform/device_path.h"

namespace rdr::platform {

bool DevicePath(const char* name, char* path, size_t capacity) {
  const bool asGiven = name[0] == '\\' || std::strstr(name, "://") != nullptr;
  const int written = std::snprintf(path, capacity, "%s%s", asGiven ? "" : "\\\\.\\", name);
  return written > 0 && static_cast<size_t>(written) < capacity;
}

}  // namespace rdr::platform
