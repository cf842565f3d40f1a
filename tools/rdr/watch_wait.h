// What rdr watch needs of the OS: a stop on Ctrl-C (or SIGTERM), and a short wait for the
// reader's next bytes.
#pragma once

#include <csignal>

#include "rdr/rdr.h"

namespace rdrtool {

// Set once Ctrl-C (or SIGTERM) arrived.
extern volatile std::sig_atomic_t stopRequested;

void CatchStopSignals();

// Waits until the port has bytes, a stop arrives or a short while has passed. False when the
// port has gone (the reader was unplugged, the simulator ended).
bool WaitForInput(RDR_COMM comm);

}  // namespace rdrtool
