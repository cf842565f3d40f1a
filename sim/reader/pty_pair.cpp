/*
 * Opens a raw pseudo-terminal pair and closes it again. The caller's PtyPair is filled in only
 * after every step has succeeded, and it then owns both descriptors.
 */
#include "pty_pair.h"

#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <array>

namespace rdrsim {

namespace {

// Close-on-exec keeps a program started from this process from inheriting the descriptor and
// holding the line open.
bool SetFlags(int fd, bool nonBlocking) {
  if (fcntl(fd, F_SETFD, FD_CLOEXEC) != 0) return false;
  if (!nonBlocking) return true;
  const int flags = fcntl(fd, F_GETFL);
  return flags >= 0 && fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

}  // namespace

bool OpenPtyPair(PtyPair& pair) {
  std::array<char, 128> name{};
  int master = -1;
  int slave = -1;
  // openpty writes the name unbounded; ptsname_r gives it with a bound instead.
  if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) return false;
  termios raw{};
  bool ok = ptsname_r(master, name.data(), name.size()) == 0 && tcgetattr(slave, &raw) == 0;
  if (ok) {
    cfmakeraw(&raw);
    ok = tcsetattr(slave, TCSANOW, &raw) == 0 && SetFlags(master, true) && SetFlags(slave, false);
  }
  // Both descriptors are still local here, so they must be closed before returning; the caller's
  // pair is left untouched.
  if (!ok) {
    close(master);
    close(slave);
    return false;
  }
  pair.master = master;
  pair.slave = slave;
  pair.slavePath = name.data();
  return true;
}

void CloseMaster(PtyPair& pair) {
  if (pair.master >= 0) close(pair.master);
  // The -1 makes a repeated close harmless, so ClosePtyPair can follow CloseMaster.
  pair.master = -1;
}

void ClosePtyPair(PtyPair& pair) {
  CloseMaster(pair);
  if (pair.slave >= 0) close(pair.slave);
  pair.slave = -1;
}

}  // namespace rdrsim
