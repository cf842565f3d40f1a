// From the port name a host gives to the path the OS opens.
#pragma once

#include <cstddef>

namespace rdr::platform {

// Writes the device path for `name` into `path`. POSIX: a name with a "/" in it (a path, or a
// network name such as socket://host:port) or one that exists relative to the current
// directory is used as given, any other is taken under /dev. Win32: a name beginning with a
// backslash or holding "://" is used as given, any other becomes \\.\name. False when the
// path does not fit.
bool DevicePath(const char* name, char* path, size_t capacity);

}  // namespace rdr::platform
