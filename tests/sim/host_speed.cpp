// termios2 clashes with <termios.h>, so the non-standard rate is set from a file of its own.
#include <asm/termbits.h>
#include <sys/ioctl.h>

#include "host_line.h"

namespace simtest {

bool SetOtherSpeed(int fd, uint32_t baud) {
  struct termios2 settings {};
  if (ioctl(fd, TCGETS2, &settings) != 0) return false;
  settings.c_cflag &= ~static_cast<tcflag_t>(CBAUD);
  settings.c_cflag |= BOTHER;
  settings.c_ispeed = baud;
  settings.c_ospeed = baud;
  return ioctl(fd, TCSETS2, &settings) == 0;
}

}  // namespace simtest
