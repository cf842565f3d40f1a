/*
 * Keeps one record per thread of how its last open went. RecordOpen replaces the whole record,
 * while RecordOpenFailure leaves the path alone, so it can follow a successful open and still name
 * the port. LastOpenFailure returns a reference to the live record, whose contents change with the
 * thread's next outcome.
 */
#include "comm/open_failure.h"

#include <cstring>

namespace rdr {
namespace {

thread_local OpenFailure lastFailure;

OpenReason ReasonOf(platform::OpenFault fault) {
  switch (fault) {
    case platform::OpenFault::kNone:
      return OpenReason::kOk;
    case platform::OpenFault::kNoSuchPort:
      return OpenReason::kNoSuchPort;
    case platform::OpenFault::kPermissionDenied:
      return OpenReason::kPermissionDenied;
    case platform::OpenFault::kInUse:
      return OpenReason::kInUse;
    case platform::OpenFault::kNotSerial:
      return OpenReason::kNotSerial;
    case platform::OpenFault::kConnectionRefused:
      return OpenReason::kConnectionRefused;
    case platform::OpenFault::kTimedOut:
      return OpenReason::kTimedOut;
    case platform::OpenFault::kBadName:
      return OpenReason::kBadName;
    case platform::OpenFault::kOther:
      break;
  }
  // Reached for kOther and for a value outside the listed ones, so an unmapped fault does not pass
  // as success.
  return OpenReason::kSystemError;
}

}  // namespace

const OpenFailure& LastOpenFailure() {
  return lastFailure;
}

void RecordOpen(const platform::OpenError& error, const char* path) {
  lastFailure.reason = ReasonOf(error.fault);
  lastFailure.systemError = error.systemError;
  lastFailure.holderPid = error.holderPid;
  lastFailure.path[0] = 0;
  if (path != nullptr) {
    // One byte is held back for the terminator; a longer path is cut.
    const size_t length = strnlen(path, sizeof lastFailure.path - 1);
    std::memcpy(lastFailure.path, path, length);
    lastFailure.path[length] = 0;
  }
}

void RecordOpenFailure(OpenReason reason) {
  lastFailure.reason = reason;
  lastFailure.systemError = 0;
  lastFailure.holderPid = 0;
}

}  // namespace rdr
