#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/port_list.h"
#include "platform/sysfs_tty_posix.h"

namespace rdr::platform {
namespace {

constexpr char kTtyClass[] = "/sys/class/tty";
constexpr char kById[] = "/dev/serial/by-id";
constexpr size_t kPathCapacity = 512;

int Visible(const dirent* entry) {
  return entry->d_name[0] != '.';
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
  if (!VisitFolder(
          kTtyClass, "", [](const char* name) { return IsSerialHardware(kTtyClass, name); }, visit,
          context)) {
    return false;
  }
  // Missing unless a USB serial adapter is plugged in.
  VisitFolder(
      kById, "/dev/serial/by-id/", [](const char*) { return true; }, visit, context);
  return true;
}

}  // namespace rdr::platform
