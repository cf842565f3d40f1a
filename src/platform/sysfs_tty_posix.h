// What Linux's sysfs tells of a tty, shared by the plain port list and the detailed one.
#pragma once

namespace rdr::platform {

// A tty with a driver behind it is hardware; the virtual consoles and ptys have none. The
// serial core also registers ports that have no UART, which say so with type 0.
// `ttyClass` is the sysfs folder of the tty class ("/sys/class/tty").
bool IsSerialHardware(const char* ttyClass, const char* name);

}  // namespace rdr::platform
