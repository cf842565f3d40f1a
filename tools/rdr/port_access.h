// Why a port cannot be opened, in words a user can act on.
#pragma once

#include <string>

namespace rdrtool {

// "ok", or why this user cannot open `path` for reading and writing ("permission denied:
// join the dialout group", "no such device", ...).
std::string PortAccess(const std::string& path);

}  // namespace rdrtool
