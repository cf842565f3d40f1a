// The SAM side of RDR_DESFire: SAM activation (operation 0), direct SAM access (48 to 64),
// the slot selection (66), the SAM speed override (67) and the SAM time-out.
//
// The steps that card operations hand to the SAM are in card_session_steps.h.
#pragma once

#include <cstddef>
#include <cstdint>

#include "desfire/desfire_call.h"

namespace rdr {

// activation.cpp
void ActivateSam(DesfireCall& call);  // 0

// protected_entry.cpp
void ChangeSamEntry(DesfireCall& call);         // 49, SAM command 0xC1
void ChangeSamCounterEntry(DesfireCall& call);  // 51, SAM command 0xCC

// host_authentication.cpp
void AuthenticateHostToSam(DesfireCall& call);  // 55

// direct_commands.cpp: operations 48, 50, 52 to 54 and 56 to 64, one SAM command each whose INF
// is the result.
void RunSamCommand(DesfireCall& call, uint8_t op);
template <uint8_t kOp>
void RunSamCommandOf(DesfireCall& call) {
  RunSamCommand(call, kOp);
}

// settings.cpp
void SelectSamSlot(DesfireCall& call);        // 66
void SetSamSpeedOverride(DesfireCall& call);  // 67

// RDR_SetDESFireSAMTimeout: keeps the low byte and returns it.
uint8_t SetSamTimeout(DesfireContext& context, int32_t value);
uint8_t GetSamTimeout(const DesfireContext& context);

}  // namespace rdr
