#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/port_list.h"

namespace rdr::platform {
namespace {

constexpr char kTtyClass[] = "/sys/class/tty";
constexpr char kById[] = "/dev/serial/by-id";
constexpr size_t kPathCapacity = 512;

int Visible(const dirent* entry) {
  return entry->d_name[0] != '.';
}

// A tty with a driver behind it is hardware; the virtual consoles and ptys have none.
// The serial core also registers ports that have no UART, which say so with type 0.
bool IsSerialHardware(const char* name) {
  char path[kPathCapacity];
  int length = std::snprintf(path, sizeof path, "%s/%s/device/driver", kTtyClass, name);
  if (length < 0 || static_cast<size_t>(length) >= sizeof path) return false;
  struct stat info {};
  if (stat(path, &info) != 0) return false;

  length = std::snprintf(path, sizeof path, "%s/%s/type", kTtyClass, name);
  if (length < 0 || static_cast<size_t>(length) >= sizeof path) return false;
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return true;
  char type[16] = {};
  const ssize_t n = read(fd, type, sizeof type - 1);
  close(fd);
  return !(n > 0 && std::strcmp(type, "0\n") == 0);
}

// Calls `visit` with `prefix` + name for each entry of `dir` that `accept` takes, in sorted
// order; false when the folder cannot be read.
template <typename Accept>
bool VisitFolder(const char* dir, const char* prefix, Accept accept,
                 void (*visit)(const char*, void*), void* context) {
  dirent** entries = nullptr;
  const int count = scandir(dir, &entries, Visible, alphasort);
  if (count < 0) return false;
  for (int i = 0; i < count; ++i) {
    const char* name = entries[i]->d_name;
    char full[kPathCapacity];
    const int length = std::snprintf(full, sizeof full, "%s%s", prefix, name);
    if (length > 0 && static_cast<size_t>(length) < sizeof full && accept(name)) {
      visit(full, context);
    }
    std::free(entries[i]);
  }
  std::free(entries);
  return true;
}

}  // namespace

bool ListSerialPorts(void (*visit)(const char* name, void* context), void* context) {
  if (visit == nullptr) return false;
  if (!VisitFolder(kTtyClass, "", IsSerialHardware, visit, context)) return false;
  // Missing unless a USB serial adapter is plugged in.
  VisitFolder(
      kById, "/dev/serial/by-id/", [](const char*) { return true; }, visit, context);
  return true;
}

}  // namespace rdr::platform
