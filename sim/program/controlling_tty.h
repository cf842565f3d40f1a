// The port as the controlling terminal of a small session of its own.
#pragma once

#include <string>

namespace rdrsim::program {

// Starts a child in a new session that makes `ttyPath` its controlling terminal and keeps it
// until this process ends. A terminal belongs to one session at most, so a host that opens
// the port without O_NOCTTY (wineserver does) cannot adopt it, and a hang-up of the line
// sends that host no SIGHUP. False when the child could not start or take the terminal.
bool HoldInOwnSession(const std::string& ttyPath);

}  // namespace rdrsim::program
