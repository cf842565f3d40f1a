// Activation of an ISO 14443 type A card with the reader's ISO keywords:
//
//   iso wupa               ATQA      (a halted card wakes too)
//   iso sel1 20            CT/UID0-2 or UID0-3, BCC    anticollision, level 1
//   iso sel1 70 + 5 bytes  SAK       bit 2: a level follows (sel2, then sel3)
//   iso rats 00            ATS       when SAK bit 5 says ISO 14443-4
//
// UIDs of 4, 7 and 10 bytes take one, two and three levels. Every answer comes after the
// reader's own leading byte.
#pragma once

#include "card.h"
#include "reader_link.h"

namespace rdrpcsc {

enum class ActivationResult { kOk, kNoCard, kReaderGone };

ActivationResult Activate(ReaderLink& link, Card& card);

}  // namespace rdrpcsc
