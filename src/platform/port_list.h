// The machine's serial ports.
#pragma once

namespace rdr::platform {

// Calls `visit` once for each serial port the OS knows, with a name that the channel can
// open (on Windows COM1 ...; on POSIX a name under /dev such as ttyS0 or ttyUSB0, or a full
// path). Returns false when the list is not available at all.
bool ListSerialPorts(void (*visit)(const char* name, void* context), void* context);

}  // namespace rdr::platform
