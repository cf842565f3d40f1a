/*
 * Decides whether a tty is real hardware from two sysfs lookups, the driver link first and then
 * the port type.
 */
#include "platform/sysfs_tty_posix.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace rdr::platform {

namespace {
constexpr size_t kPathCapacity = 512;
}  // namespace

bool IsSerialHardware(const char* ttyClass, const char* name) {
  char path[kPathCapacity];
  int length = std::snprintf(path, sizeof path, "%s/%s/device/driver", ttyClass, name);
  if (length < 0 || static_cast<size_t>(length) >= sizeof path) return false;
  struct stat info {};
  if (stat(path, &info) != 0) return false;

  length = std::snprintf(path, sizeof path, "%s/%s/type", ttyClass, name);
  if (length < 0 || static_cast<size_t>(length) >= sizeof path) return false;
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  // Without a readable type the driver alone decides.
  if (fd < 0) return true;
  char type[16] = {};
  const ssize_t n = read(fd, type, sizeof type - 1);
  close(fd);
  // The zeroed spare byte ends the text; "4\n" passes, "0\n" does not, and a failed or empty read
  // counts as hardware.
  return !(n > 0 && std::strcmp(type, "0\n") == 0);
}

}  // namespace rdr::platform
