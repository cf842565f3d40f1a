// From the port name a host gives to the path the OS opens.
#pragma once

#include <cstddef>

namespace rdr::platform {

// Writes the device path for `name` into `path`. POSIX: a path ("/dev/ttyUSB0", "./rdr0",
// "../rdr0"), a network name ("socket://host:port") or a name that exists relative to the
// current directory ("rdr0", "links/rdr0") is used as given; any other is taken under /dev
// ("ttyUSB0", "pts/3"). Win32: a name beginning with a backslash or holding "://" is used as
// given, any other becomes \\.\name. False when the path does not fit.
bool DevicePath(const char* name, char* path, size_t capacity);

}  // namespace rdr::platform
