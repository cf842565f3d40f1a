#include <windows.h>

#include "platform/open_fault.h"

namespace rdr::platform {

// Windows keeps no lock that names a port's holder.
int32_t LockHolder(const char*) {
  return 0;
}

OpenError OpenErrorOf(int32_t systemError, const char*) {
  OpenError error;
  error.systemError = systemError;
  switch (static_cast<DWORD>(systemError)) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_BAD_UNIT:
      error.fault = OpenFault::kNoSuchPort;
      break;
    // A comm port opens exclusively: "access denied" is another program holding it.
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_BUSY:
      error.fault = OpenFault::kInUse;
      break;
    case ERROR_INVALID_FUNCTION:
    case ERROR_NOT_SUPPORTED:
      error.fault = OpenFault::kNotSerial;
      break;
    case ERROR_SEM_TIMEOUT:
      error.fault = OpenFault::kTimedOut;
      break;
    case ERROR_INVALID_NAME:
    case ERROR_FILENAME_EXCED_RANGE:
      error.fault = OpenFault::kBadName;
      break;
    default:
      error.fault = OpenFault::kOther;
      break;
  }
  return error;
}

}  // namespace rdr::platform
