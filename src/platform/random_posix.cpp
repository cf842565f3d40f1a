#include <fcntl.h>
#include <unistd.h>
#if defined(__linux__)
#include <sys/random.h>
#endif

#include <cerrno>

#include "platform/random.h"

namespace rdr::platform {
namespace {

// For kernels or sandboxes without the system call.
bool FromUrandom(uint8_t* out, size_t count) {
  int fd;
  do {
    fd = open("/dev/urandom", O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return false;
  size_t done = 0;
  while (done < count) {
    const ssize_t n = read(fd, out + done, count - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
    } else if (n == 0 || errno != EINTR) {
      break;
    }
  }
  close(fd);
  return done == count;
}

}  // namespace

bool RandomBytes(uint8_t* out, size_t count) {
  if (count == 0) return true;
  if (out == nullptr) return false;
#if defined(__linux__)
  size_t done = 0;
  while (done < count) {
    // Large requests may come back short or be interrupted; the rest follows in the loop.
    const ssize_t n = getrandom(out + done, count - done, 0);
    if (n > 0) {
      done += static_cast<size_t>(n);
    } else if (n < 0 && errno == ENOSYS && done == 0) {
      return FromUrandom(out, count);
    } else if (n == 0 || errno != EINTR) {
      return false;
    }
  }
  return true;
#else
  return FromUrandom(out, count);
#endif
}

}  // namespace rdr::platform
