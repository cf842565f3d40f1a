#include "platform/line_speed_posix.h"

#if defined(__linux__)
#include <asm/termbits.h>
#include <sys/ioctl.h>
#else
#include <termios.h>
#endif

#include <cerrno>

namespace rdr::platform {
namespace {

#if defined(__linux__)

// A driver that cannot make the exact rate reports the one it made; a UART still frames
// bytes correctly within a few percent, beyond that the rate counts as refused.
constexpr uint32_t kTolerancePerMille = 30;

bool CloseEnough(uint32_t wanted, uint32_t made) {
  const uint64_t difference = wanted > made ? wanted - made : made - wanted;
  return difference * 1000 <= static_cast<uint64_t>(wanted) * kTolerancePerMille;
}

int Ioctl(int fd, unsigned long request, termios2* settings) {
  int result;
  do {
    result = ioctl(fd, request, settings);
  } while (result < 0 && errno == EINTR);
  return result;
}

}  // namespace

// BOTHER takes any rate in c_ispeed/c_ospeed, which is how 968571 gets through.
bool SetLineSpeed(int fd, uint32_t baudRate) {
  if (baudRate == 0) return false;
  termios2 previous{};
  if (Ioctl(fd, TCGETS2, &previous) < 0) return false;
  termios2 wanted = previous;
  wanted.c_cflag &= ~static_cast<tcflag_t>(CBAUD | (CBAUD << IBSHIFT));
  wanted.c_cflag |= BOTHER | (BOTHER << IBSHIFT);
  wanted.c_ispeed = baudRate;
  wanted.c_ospeed = baudRate;
  termios2 made{};
  if (Ioctl(fd, TCSETS2, &wanted) == 0 && Ioctl(fd, TCGETS2, &made) == 0 &&
      CloseEnough(baudRate, made.c_ospeed)) {
    return true;
  }
  Ioctl(fd, TCSETS2, &previous);
  return false;
}

#else

struct StandardRate {
  uint32_t rate;
  speed_t code;
};

constexpr StandardRate kStandardRates[] = {
    {1200, B1200},   {2400, B2400},   {4800, B4800},     {9600, B9600},     {19200, B19200},
    {38400, B38400}, {57600, B57600}, {115200, B115200}, {230400, B230400},
};

}  // namespace

// Without termios2 only the rates that <termios.h> names can be set.
bool SetLineSpeed(int fd, uint32_t baudRate) {
  const StandardRate* found = nullptr;
  for (const StandardRate& entry : kStandardRates) {
    if (entry.rate == baudRate) found = &entry;
  }
  if (found == nullptr) return false;
  termios previous{};
  if (tcgetattr(fd, &previous) != 0) return false;
  termios wanted = previous;
  if (cfsetispeed(&wanted, found->code) != 0 || cfsetospeed(&wanted, found->code) != 0) {
    return false;
  }
  termios made{};
  if (tcsetattr(fd, TCSANOW, &wanted) == 0 && tcgetattr(fd, &made) == 0 &&
      cfgetospeed(&made) == found->code) {
    return true;
  }
  tcsetattr(fd, TCSANOW, &previous);
  return false;
}

#endif

}  // namespace rdr::platform
