// Line speed of a POSIX terminal, kept apart because the Linux termios2 structures clash with
// <termios.h>.
#pragma once

#include <cstdint>

namespace rdr::platform {

// Sets both directions of the terminal `fd` to `baudRate`. False when the driver refuses the
// rate or does not get close to it; the terminal keeps its previous speed then.
bool SetLineSpeed(int fd, uint32_t baudRate);

}  // namespace rdr::platform
