// The one DESFire context of the exports: RDR_DESFire, the SAM time-out and the key wiping of
// RDR_CloseReader and RDR_CloseComm all run on it. Nothing below the exports names it; they
// hand it down.
#pragma once

#include "desfire/desfire_context.h"

namespace rdr {

DesfireContext& ProcessDesfireContext();

}  // namespace rdr
