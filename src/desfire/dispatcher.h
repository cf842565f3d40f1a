// RDR_DESFire: one DESFire card or SAM operation by number.
#pragma once

#include <cstdint>

#include "desfire/desfire_context.h"
#include "reader/reader_class.h"

namespace rdr {

// Runs operation `op & 0xFF` on `context` with the host's input `in` and writes its result
// into `out`, which it returns. A null reader empties `out` and does nothing else; a null `out` is
// returned as it is. The channel's trace is off for the whole call.
uint8_t* RunDesfireOperation(DesfireContext& context, CReaderClass* reader, int32_t op, uint8_t* in,
                             uint8_t* out);

}  // namespace rdr
