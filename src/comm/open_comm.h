// Opening a channel, probing the reader's rate and protocol, and the 0x67 query.
#pragma once

#include <cstddef>
#include <cstdint>

#include "comm/comm_serial.h"
#include "rdr/rdr.h"

namespace rdr {

// Creates and opens a channel on `name` with fixed settings (flags bits 0 and 1 clear) or by
// probing. Null when the name is invalid or too long, the port cannot be opened or no reader
// answered; nothing is left open then.
CCommSerial* OpenComm(const char* name, int32_t flags, int32_t baudRate, uint8_t protocol);

// The probe of the fixed-settings path: "pr" in ascii, 0x67 in binary. Returns the reply's
// length; the reply is copied to `reply` (kLineMax + 1 bytes) only when it passes the
// answer test.
size_t ProbeReader(CCommSerial* comm, uint8_t* reply);

// Sends 0x67 and puts the reader's one-byte answer into `out` as a one-character text
// (empty when none or 0).
char* DetectReader(CCommSerial* comm, char* out);

}  // namespace rdr
