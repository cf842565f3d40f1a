// Extension export: why the calling thread's last open failed.
#include <cstring>

#include "api/handles.h"
#include "comm/open_failure.h"

namespace {

using rdr::OpenReason;
// The reason reaches the host through a plain cast, so these assertions stop the build as soon as
// an internal value drifts from its public constant.
static_assert(static_cast<int32_t>(OpenReason::kNoSuchPort) == RDR_OPEN_NO_SUCH_PORT);
static_assert(static_cast<int32_t>(OpenReason::kPermissionDenied) == RDR_OPEN_PERMISSION_DENIED);
static_assert(static_cast<int32_t>(OpenReason::kInUse) == RDR_OPEN_IN_USE);
static_assert(static_cast<int32_t>(OpenReason::kNotSerial) == RDR_OPEN_NOT_SERIAL);
static_assert(static_cast<int32_t>(OpenReason::kNoAnswer) == RDR_OPEN_NO_ANSWER);
static_assert(static_cast<int32_t>(OpenReason::kConnectionRefused) == RDR_OPEN_CONNECTION_REFUSED);
static_assert(static_cast<int32_t>(OpenReason::kTimedOut) == RDR_OPEN_TIMED_OUT);
static_assert(static_cast<int32_t>(OpenReason::kBadName) == RDR_OPEN_BAD_NAME);
static_assert(static_cast<int32_t>(OpenReason::kNoMemory) == RDR_OPEN_NO_MEMORY);
static_assert(static_cast<int32_t>(OpenReason::kSystemError) == RDR_OPEN_SYSTEM_ERROR);
// Equal path sizes let one copy of the whole array neither read past the record nor leave part of
// the host's field unset.
static_assert(sizeof(RDR_OpenFailure{}.path) == sizeof(rdr::OpenFailure{}.path));

}  // namespace

extern "C" {

// The reason is returned even when `out` is null, so a host that wants only the code can pass no
// record. The stored failure is read here, not cleared.
RDR_API int32_t RDR_CALL RDR_GetOpenFailure(RDR_OpenFailure* out) {
  const rdr::OpenFailure& last = rdr::LastOpenFailure();
  if (out != nullptr) {
    out->reason = static_cast<int32_t>(last.reason);
    out->systemError = last.systemError;
    out->holderPid = last.holderPid;
    std::memcpy(out->path, last.path, sizeof out->path);
  }
  return static_cast<int32_t>(last.reason);
}

}  // extern "C"
