// Looks for bytes in the library's own writable memory (its data and zero-initialised
// segments, where the process-wide session and firmware state lives), to show that a key is
// gone once it is no longer needed.
#pragma once

#include <link.h>

#include <cstdint>
#include <cstring>

namespace rdrtest {

// Whether `needle` occurs in [begin, end). The library's segments hold AddressSanitizer's
// red zones between its variables: a scan of the whole segment must not be checked.
#if defined(__clang__) || defined(__GNUC__)
__attribute__((no_sanitize("address")))
#endif
inline bool
ContainsUnchecked(const uint8_t* begin, const uint8_t* end, const uint8_t* needle, size_t size) {
  for (const uint8_t* at = begin; at + size <= end; ++at) {
    size_t i = 0;
    while (i < size && at[i] == needle[i]) ++i;
    if (i == size) return true;
  }
  return false;
}

struct Needle {
  const uint8_t* bytes;
  size_t size;
  bool found;
};

// True when `needle` occurs in a writable loaded segment of librdr.
inline bool InLibraryMemory(const uint8_t* bytes, size_t size) {
  Needle needle{bytes, size, false};
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void* data) {
        Needle& n = *static_cast<Needle*>(data);
        if (info->dlpi_name == nullptr || std::strstr(info->dlpi_name, "/librdr.so") == nullptr) {
          return 0;
        }
        for (int i = 0; i < info->dlpi_phnum && !n.found; ++i) {
          const ElfW(Phdr)& segment = info->dlpi_phdr[i];
          if (segment.p_type != PT_LOAD || (segment.p_flags & PF_W) == 0) continue;
          const auto* begin = reinterpret_cast<const uint8_t*>(info->dlpi_addr + segment.p_vaddr);
          n.found = ContainsUnchecked(begin, begin + segment.p_memsz, n.bytes, n.size);
        }
        return 0;
      },
      &needle);
  return needle.found;
}

}  // namespace rdrtest
