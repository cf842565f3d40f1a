// termios2 lives in <asm/termbits.h>, which clashes with <termios.h>: kept apart in this file.
#include "line_speed.h"

#include <asm/termbits.h>
#include <sys/ioctl.h>

namespace rdrsim {

uint32_t ReadLineSpeed(int masterFd) {
  if (masterFd < 0) return 0;
  struct termios2 settings {};
  if (ioctl(masterFd, TCGETS2, &settings) != 0) return 0;
  return settings.c_ospeed;
}

}  // namespace rdrsim
