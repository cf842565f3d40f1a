// Why the calling thread's last open of a channel failed. Each thread keeps its own record, so
// a host that opens ports from several threads reads its own answer.
#pragma once

#include <cstdint>

#include "platform/serial_port.h"

namespace rdr {

// The numbers are those of the RDR_OPEN_ codes in rdr.h.
enum class OpenReason : int32_t {
  kOk = 0,
  kNoSuchPort = 1,
  kPermissionDenied = 2,
  kInUse = 3,
  kNotSerial = 4,
  kNoAnswer = 5,
  kConnectionRefused = 6,
  kTimedOut = 7,
  kBadName = 8,
  kNoMemory = 9,
  kSystemError = 10,
};

struct OpenFailure {
  OpenReason reason = OpenReason::kOk;
  int32_t systemError = 0;
  int32_t holderPid = 0;
  char path[platform::kMaxDevicePath] = {};  // the device path tried, empty before one
};

const OpenFailure& LastOpenFailure();

// Records the outcome of opening `path` (null: none was formed), success included.
void RecordOpen(const platform::OpenError& error, const char* path);
// Records a failure after the port was opened (kNoAnswer) or before one was tried; the path
// of the last open stays.
void RecordOpenFailure(OpenReason reason);

}  // namespace rdr
