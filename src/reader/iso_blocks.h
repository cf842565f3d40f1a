// Transfer blocks of the ISO 14443 keywords for the transparent exchange command "t".
#pragma once

#include <cstddef>
#include <cstdint>

#include "reader/translation_tables.h"

namespace rdr {

// Rebuilds `data` (kTranslateBufferSize bytes) and `*length` in place as the transfer block of
// ISO keyword `code` for a model with `table`: bytes in the binary protocol, upper-case hex
// text in the ascii protocol. Returns false, touching nothing, when the block's payload would
// pass the 255 bytes its count byte can hold.
bool BuildIsoBlock(int32_t code, const ModelTable& table, bool ascii, uint8_t* data,
                   size_t* length);

}  // namespace rdr
