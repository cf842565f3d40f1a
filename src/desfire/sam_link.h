// The SAM side of RDR_DESFire: SAM activation (operation 0), direct SAM access (48 to 64, 66,
// 67), and the steps that card operations leave to the SAM when the slot's samMode says the
// SAM holds the session (the SAM forms of 1 and 4, the SAM cryptography of 2, 4, 14 and
// 21 to 28).
//
// SAM access is not in the library yet. Until it is, each of these answers "?" and sends
// nothing; since operation 0 is one of them, samMode stays 0 and the card operations keep to
// their host paths.
#pragma once

#include "desfire/desfire_call.h"

namespace rdr {

// Operations 0, 48 to 64, 66 and 67.
void RunSamOperation(DesfireCall& call);

// Where a card operation hands a step to the SAM: ends the operation with the result of a
// SAM that is not there.
void SamStepUnavailable(DesfireCall& call);

}  // namespace rdr
