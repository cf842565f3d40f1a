/*
 * Tells a live device link from a leftover one by looking first at the link itself and then at
 * what it leads to.
 */
#include "link_guard.h"

#include <sys/stat.h>
#include <unistd.h>

#include <array>

namespace rdrsim::program {

bool LinkHeldByRunningSimulator(const std::string& path, std::string& target) {
  struct stat link {};
  struct stat device {};
  if (lstat(path.c_str(), &link) != 0 || !S_ISLNK(link.st_mode)) return false;
  // stat follows the link, so a link whose pty is gone fails here.
  if (stat(path.c_str(), &device) != 0 || !S_ISCHR(device.st_mode)) return false;
  std::array<char, 256> text{};
  const ssize_t size = readlink(path.c_str(), text.data(), text.size() - 1);
  target.assign(text.data(), size > 0 ? static_cast<size_t>(size) : 0);
  return true;
}

}  // namespace rdrsim::program
