// Port details from sysfs, the way pyserial reads them: no libudev needed.
//
//   /sys/class/tty/ttyUSB0/device -> .../1-1.2/1-1.2:1.0/ttyUSB0   (subsystem usb-serial)
//                                    .../1-1.2/1-1.2:1.0           (cdc_acm: subsystem usb)
//   the USB interface is the device's parent (usb-serial) or the device itself (usb); the
//   USB device above it holds idVendor, idProduct, serial, manufacturer and product.
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/port_details.h"
#include "platform/sysfs_tty_posix.h"

namespace rdr::platform {
namespace {

constexpr size_t kLineCapacity = 256;

int Visible(const dirent* entry) {
  return entry->d_name[0] != '.';
}

template <size_t N>
void CopyText(char (&field)[N], const std::string& text) {
  const size_t count = text.size() < N - 1 ? text.size() : N - 1;
  std::memcpy(field, text.data(), count);
  field[count] = 0;
}

// The path with every link resolved; empty when it does not exist.
std::string Resolved(const std::string& path) {
  char resolved[PATH_MAX];
  return realpath(path.c_str(), resolved) != nullptr ? std::string(resolved) : std::string();
}

std::string BaseName(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string Parent(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos || slash == 0 ? std::string() : path.substr(0, slash);
}

// The first line of a sysfs attribute, without its line end; empty when it cannot be read.
std::string ReadLine(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  char line[kLineCapacity];
  const ssize_t n = read(fd, line, sizeof line - 1);
  close(fd);
  if (n <= 0) return {};
  std::string text(line, static_cast<size_t>(n));
  const size_t end = text.find_first_of("\r\n");
  return end == std::string::npos ? text : text.substr(0, end);
}

int32_t HexId(const std::string& text) {
  if (text.empty() || text.size() > 4) return -1;
  char* end = nullptr;
  const long value = std::strtol(text.c_str(), &end, 16);
  return end != nullptr && *end == 0 ? static_cast<int32_t>(value) : -1;
}

// The by-id link whose target is `name` ("../../ttyUSB0"), as the path a user opens.
std::string StableName(const std::string& byIdFolder, const std::string& name) {
  dirent** entries = nullptr;
  const int count = scandir(byIdFolder.c_str(), &entries, Visible, alphasort);
  if (count < 0) return {};
  std::string found;
  for (int i = 0; i < count; ++i) {
    char target[PATH_MAX];
    const std::string link = byIdFolder + "/" + entries[i]->d_name;
    const ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
    if (found.empty() && n > 0 && BaseName(std::string(target, static_cast<size_t>(n))) == name) {
      found = std::string("/dev/serial/by-id/") + entries[i]->d_name;
    }
    std::free(entries[i]);
  }
  std::free(entries);
  return found;
}

RDR_PortInfo Describe(const std::string& root, const std::string& ttyClass,
                      const std::string& name) {
  RDR_PortInfo port{};
  port.vendorId = -1;
  port.productId = -1;
  CopyText(port.device, "/dev/" + name);
  CopyText(port.byId, StableName(root + "/dev/serial/by-id", name));
  std::string device = Resolved(ttyClass + "/" + name + "/device");
  if (device.empty()) return port;
  std::string subsystem = BaseName(Resolved(device + "/subsystem"));
  // Since Linux 6.5 a UART's tty hangs off a port device of the serial core, two levels
  // below the UART (.../00:04/00:04:0/00:04:0.0): the UART is what the user knows.
  if (subsystem == "serial-base") {
    device = Parent(Parent(device));
    subsystem = BaseName(Resolved(device + "/subsystem"));
  }
  CopyText(port.subsystem, subsystem);
  CopyText(port.driver, BaseName(Resolved(device + "/driver")));
  std::string interface;
  if (subsystem == "usb-serial") interface = Parent(device);
  if (subsystem == "usb") interface = device;
  if (interface.empty()) return port;
  const std::string usb = Parent(interface);
  port.vendorId = HexId(ReadLine(usb + "/idVendor"));
  port.productId = HexId(ReadLine(usb + "/idProduct"));
  CopyText(port.serialNumber, ReadLine(usb + "/serial"));
  CopyText(port.manufacturer, ReadLine(usb + "/manufacturer"));
  CopyText(port.product, ReadLine(usb + "/product"));
  CopyText(port.location, BaseName(interface));
  return port;
}

}  // namespace

bool ListPortDetails(const char* root, void (*visit)(const RDR_PortInfo& port, void* context),
                     void* context) {
  if (visit == nullptr) return false;
  std::string base = root != nullptr ? root : "";
  while (!base.empty() && base.back() == '/') base.pop_back();
  const std::string ttyClass = base + "/sys/class/tty";
  dirent** entries = nullptr;
  const int count = scandir(ttyClass.c_str(), &entries, Visible, alphasort);
  if (count < 0) return false;
  for (int i = 0; i < count; ++i) {
    const std::string name = entries[i]->d_name;
    std::free(entries[i]);
    if (IsSerialHardware(ttyClass.c_str(), name.c_str()))
      visit(Describe(base, ttyClass, name), context);
  }
  std::free(entries);
  return true;
}

}  // namespace rdr::platform
