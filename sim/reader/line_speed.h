// The host's line speed, read from the pty master (which reports the slave's termios).
#pragma once

#include <cstdint>

namespace rdrsim {

// The numeric output rate, also for rates set with BOTHER; 0 when it cannot be read.
uint32_t ReadLineSpeed(int masterFd);

}  // namespace rdrsim
