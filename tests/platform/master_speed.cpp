// Apart from pty_pair.cpp: <asm/termbits.h> and <termios.h> do not mix.
#include <asm/termbits.h>
#include <sys/ioctl.h>

#include "platform/pty_pair.h"

namespace rdr::platform::test {

uint32_t MasterOutputSpeed(int master) {
  termios2 settings{};
  if (ioctl(master, TCGETS2, &settings) != 0) return 0;
  return settings.c_ospeed;
}

}  // namespace rdr::platform::test
