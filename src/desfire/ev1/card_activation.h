// Bringing a card in the field to the ISO 14443-4 state through the reader's ISO keywords:
//
//   iso reqa                  -> ATQA          (iso wupa when nothing answers: a halted card)
//   iso selN 20               -> the level's 5 bytes (cascade tag or UID bytes, BCC)
//   iso selN 70 <those 5>     -> SAK           (bit 0x04: another cascade level follows)
//   iso rats 80               -> ATS           (FSDI 8: the host takes frames of 256 bytes)
//
// Every answer begins with the reader's byte 00. The block numbering starts again at 0.
#pragma once

#include <cstdint>

#include "reader/reader_class.h"

namespace rdr {

// True when the card answered every step.
bool ActivateCard(CReaderClass* reader, bool ascii);

}  // namespace rdr
