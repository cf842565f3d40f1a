// Whether a --link path already belongs to a simulator that is still running.
#pragma once

#include <string>

namespace rdrsim::program {

// True when `path` is a symbolic link to a terminal device that is there: the port of a
// running simulator (a stopped one's pty is gone with it). `target` is where it points.
bool LinkHeldByRunningSimulator(const std::string& path, std::string& target);

}  // namespace rdrsim::program
