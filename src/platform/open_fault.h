// Turning the OS's reason for a failed open into an OpenError, in one place per OS.
#pragma once

#include <cstdint>

#include "platform/serial_port.h"

namespace rdr::platform {

// The fault for a system error number (errno on POSIX, GetLastError on Win32) met while
// opening the device `path`; for a port in use it also names the holder where a lock shows it.
// A network port's failures are named where the port is opened (serial_port.cpp), from the
// errno values both socket back ends give.
OpenError OpenErrorOf(int32_t systemError, const char* path);

// The process that holds `path` locked (an advisory lock or a UUCP lock file), 0 when none is
// seen.
int32_t LockHolder(const char* path);

}  // namespace rdr::platform
