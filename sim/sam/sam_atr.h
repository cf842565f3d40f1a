// The SAM's answer to reset and its answer to a PPS request (ISO/IEC 7816-3).
#pragma once

#include <span>

#include "rdrsim/sam.h"
#include "sam_cipher.h"

namespace rdrsim::sam {

Bytes AtrOf(SamSettings::AtrKind kind);
// Echo, FF 01 FE when refusing, nothing for a malformed request.
Bytes PpsAnswer(std::span<const uint8_t> request, bool refuse);

}  // namespace rdrsim::sam
