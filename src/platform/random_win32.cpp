#include <windows.h>
// <ntsecapi.h> needs the types of <windows.h> first.
#include <ntsecapi.h>

#include "platform/random.h"

namespace rdr::platform {

// RtlGenRandom draws from the same generator as BCryptGenRandom and lives in advapi32, which
// every program links already.
bool RandomBytes(uint8_t* out, size_t count) {
  if (count == 0) return true;
  if (out == nullptr) return false;
  constexpr size_t kLargestCall = 0x10000000;
  size_t done = 0;
  while (done < count) {
    const size_t chunk = count - done < kLargestCall ? count - done : kLargestCall;
    if (!RtlGenRandom(out + done, static_cast<ULONG>(chunk))) return false;
    done += chunk;
  }
  return true;
}

}  // namespace rdr::platform
