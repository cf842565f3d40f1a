/*
 * Sorts the errno value of a failed open into an OpenFault and, for a busy port, looks for the
 * process that holds it. LockHolder reads the kernel's lock table first and the UUCP lock files
 * second, and a pid from either counts only while that process exists. Nothing is cached, so the
 * answer is a snapshot: the holder may be gone by the time it is used.
 */
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/open_fault.h"

namespace rdr::platform {
namespace {

// Signal 0 delivers nothing and only checks that the process exists; EPERM means that it does but
// belongs to someone else. The range is checked first, as kill takes 0 and negative numbers for
// process groups.
bool Alive(long pid) {
  return pid > 0 && pid <= INT32_MAX && (kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM);
}

// /proc/locks (Linux): "1: FLOCK  ADVISORY  WRITE 4711 00:19:5 0 EOF", the device of the
// file's file system in hexadecimal and its inode. Waiters ("1: -> FLOCK ...") hold nothing.
int32_t AdvisoryLockHolder(const struct stat& file) {
  std::FILE* locks = std::fopen("/proc/locks", "re");
  if (locks == nullptr) return 0;
  char line[256];
  int32_t holder = 0;
  while (holder == 0 && std::fgets(line, sizeof line, locks) != nullptr) {
    char type[16] = {};
    long pid = 0;
    unsigned major = 0, minor = 0;
    unsigned long inode = 0;
    if (std::strstr(line, "->") != nullptr) continue;
    // The line shown above gives type FLOCK, pid 4711, major 0, minor 0x19 (25) and inode 5: five
    // stored fields, as the starred ones are not counted.
    if (std::sscanf(line, "%*d: %15s %*s %*s %ld %x:%x:%lu", type, &pid, &major, &minor, &inode) !=
        5) {
      continue;
    }
    if (major == major(file.st_dev) && minor == minor(file.st_dev) && inode == file.st_ino &&
        Alive(pid)) {
      holder = static_cast<int32_t>(pid);
    }
  }
  (void)std::fclose(locks);  // read only: nothing to lose
  return holder;
}

// A UUCP lock file, /var/lock/LCK..ttyUSB0, holds the owner's pid as text (or, in old
// systems, as a binary int).
int32_t LockFileHolder(const char* path) {
  const char* slash = std::strrchr(path, '/');
  const char* base = slash == nullptr ? path : slash + 1;
  static constexpr const char* kLockDirs[] = {"/var/lock", "/run/lock"};
  for (const char* dir : kLockDirs) {
    char name[kMaxDevicePath + 32];
    const int length = std::snprintf(name, sizeof name, "%s/LCK..%s", dir, base);
    if (length <= 0 || static_cast<size_t>(length) >= sizeof name) continue;
    std::FILE* file = std::fopen(name, "re");
    if (file == nullptr) continue;
    char text[16] = {};
    const size_t got = std::fread(text, 1, sizeof text - 1, file);
    (void)std::fclose(file);  // read only: nothing to lose
    long pid = 0;
    // Text is tried first. Only when no number can be read and exactly sizeof(int) bytes came are
    // they taken as an int in the machine's own byte order.
    if (std::sscanf(text, "%ld", &pid) != 1) {
      if (got != sizeof(int)) continue;
      int binary = 0;
      std::memcpy(&binary, text, sizeof binary);
      pid = binary;
    }
    if (Alive(pid)) return static_cast<int32_t>(pid);
  }
  return 0;
}

}  // namespace

int32_t LockHolder(const char* path) {
  struct stat file {};
  if (path != nullptr && stat(path, &file) == 0) {
    if (const int32_t holder = AdvisoryLockHolder(file)) return holder;
  }
  return path == nullptr ? 0 : LockFileHolder(path);
}

OpenError OpenErrorOf(int32_t systemError, const char* path) {
  OpenError error;
  error.systemError = systemError;
  switch (systemError) {
    case ENOENT:
    case ENODEV:
    case ENXIO:
    case ENOTDIR:
      error.fault = OpenFault::kNoSuchPort;
      break;
    case EACCES:
    case EPERM:
    case EROFS:
      error.fault = OpenFault::kPermissionDenied;
      break;
    case EBUSY:
    // A non-blocking flock fails with this when another open file holds the lock.
    case EWOULDBLOCK:
      error.fault = OpenFault::kInUse;
      error.holderPid = LockHolder(path);
      break;
    case EISDIR:
    case ENOTTY:
    case EINVAL:
      error.fault = OpenFault::kNotSerial;
      break;
    case ENAMETOOLONG:
      error.fault = OpenFault::kBadName;
      break;
    default:
      error.fault = OpenFault::kOther;
      break;
  }
  return error;
}

}  // namespace rdr::platform
