#include "controlling_tty.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

namespace rdrsim::program {

namespace {

// In the child of a process that may have threads: async-signal-safe calls only.
[[noreturn]] void HoldTerminal(const char* path, int ready, int life) {
  char taken = 0;
  if (setsid() >= 0) {
    const int fd = open(path, O_RDWR | O_NOCTTY);
    if (fd >= 0 && ioctl(fd, TIOCSCTTY, 0) == 0) taken = 1;
  }
  (void)!write(ready, &taken, 1);
  close(ready);
  // The parent never writes: the read ends when its last copy of the pipe closes.
  char byte;
  while (read(life, &byte, 1) < 0 && errno == EINTR) {
  }
  _exit(0);
}

}  // namespace

bool HoldInOwnSession(const std::string& ttyPath) {
  int ready[2];
  int life[2];
  if (pipe2(ready, O_CLOEXEC) != 0) return false;
  if (pipe2(life, O_CLOEXEC) != 0) {
    close(ready[0]);
    close(ready[1]);
    return false;
  }
  const pid_t child = fork();
  if (child == 0) {
    close(ready[0]);
    close(life[1]);
    HoldTerminal(ttyPath.c_str(), ready[1], life[0]);
  }
  close(ready[1]);
  close(life[0]);
  char taken = 0;
  if (child > 0) {
    while (read(ready[0], &taken, 1) < 0 && errno == EINTR) {
    }
  }
  close(ready[0]);
  if (taken == 1) return true;  // life[1] stays open for the rest of this process
  close(life[1]);
  if (child > 0) waitpid(child, nullptr, 0);
  return false;
}

}  // namespace rdrsim::program
