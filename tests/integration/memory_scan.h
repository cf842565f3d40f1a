// Looks for bytes in the library's own writable memory (its data and zero-initialised
// segments, where the process-wide session and firmware state lives), to show that a key is
// gone once it is no longer needed.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace rdrtest {

// True when `needle` occurs in a writable mapping of librdr, or in the anonymous mapping that
// follows one directly (the rest of its zero-initialised segment).
inline bool InLibraryMemory(const uint8_t* needle, size_t size) {
  FILE* maps = std::fopen("/proc/self/maps", "r");
  if (maps == nullptr) return false;
  char line[512];
  uintptr_t libraryEnd = 0;
  bool found = false;
  while (!found && std::fgets(line, sizeof line, maps) != nullptr) {
    unsigned long start = 0;
    unsigned long end = 0;
    char perms[5] = {};
    if (std::sscanf(line, "%lx-%lx %4s", &start, &end, perms) != 3) continue;
    const std::string text(line);
    const bool library = text.find("/librdr.so") != std::string::npos;
    const bool anonymousTail = start == libraryEnd && text.find('/') == std::string::npos;
    if (library) libraryEnd = end;
    if (!(library || anonymousTail) || perms[0] != 'r' || perms[1] != 'w') continue;
    const uint8_t* begin = reinterpret_cast<const uint8_t*>(start);
    const uint8_t* stop = reinterpret_cast<const uint8_t*>(end);
    found = std::search(begin, stop, needle, needle + size) != stop;
  }
  std::fclose(maps);
  return found;
}

}  // namespace rdrtest
