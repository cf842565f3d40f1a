// Exports: the library's own version.
#include <cstdlib>
#include <cstring>

#include "rdr/rdr.h"
#include "rdr_version.h"

using rdr::kVersionNumber;
using rdr::kVersionText;

extern "C" {

RDR_API int32_t RDR_CALL RDR_GetDLLVersion(void) {
  return kVersionNumber;
}

RDR_API char* RDR_CALL RDR_GetDLLVersionStr(char* buffer) {
  if (buffer == nullptr) {
    // The caller owns the block and gives it back with free().
    buffer = static_cast<char*>(std::calloc(sizeof kVersionText, 1));
    if (buffer == nullptr) return nullptr;
  }
  std::memcpy(buffer, kVersionText, sizeof kVersionText);
  return buffer;
}

}  // extern "C"
