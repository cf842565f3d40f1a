#include "port_access.h"

#include <cerrno>
#include <cstring>

#ifdef _WIN32
#include <io.h>
#else
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace rdrtool {

namespace {

#ifndef _WIN32
// The group that owns the device, as the advice to join it names it.
std::string OwningGroup(const std::string& path) {
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) return "dialout";
  const group* owner = getgrgid(info.st_gid);
  return owner != nullptr && owner->gr_name != nullptr ? owner->gr_name : "dialout";
}
#endif

}  // namespace

std::string PortAccess(const std::string& path) {
#ifdef _WIN32
  (void)path;
  return "ok";  // a COM port's access shows only when it is opened
#else
  if (access(path.c_str(), R_OK | W_OK) == 0) return "ok";
  const int error = errno;
  if (error == EACCES) {
    return "permission denied: join the " + OwningGroup(path) + " group (sudo usermod -aG " +
           OwningGroup(path) + " $USER, then log in again)";
  }
  if (error == ENOENT) return "no such device";
  return std::strerror(error);
#endif
}

}  // namespace rdrtool
