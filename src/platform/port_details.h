// The machine's serial ports with what the OS knows of each (RDR_ListSerialPortsEx).
#pragma once

#include "rdr/rdr_ports.h"

namespace rdr::platform {

// Calls `visit` once for each serial port, sorted by device name, with its details filled
// (USB ids -1 where there are none). `root` null or empty: this machine; otherwise a folder
// with a copy of sys/ and dev/ to read instead. False when the list is not available.
bool ListPortDetails(const char* root, void (*visit)(const RDR_PortInfo& port, void* context),
                     void* context);

}  // namespace rdr::platform
