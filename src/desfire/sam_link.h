// The SAM side of RDR_DESFire: SAM activation (operation 0), direct SAM access (48 to 64),
// the slot selection (66), the SAM speed override (67) and the SAM time-out.
//
// The steps that card operations hand to the SAM are in sam_session.h.
#pragma once

#include <cstddef>
#include <cstdint>

#include "desfire/desfire_call.h"

namespace rdr {

// sam_activation.cpp
void ActivateSam(DesfireCall& call);  // 0

// sam_protected_entry.cpp
void ChangeSamEntry(DesfireCall& call);         // 49, SAM command 0xC1
void ChangeSamCounterEntry(DesfireCall& call);  // 51, SAM command 0xCC

// sam_host_authentication.cpp
void AuthenticateHostToSam(DesfireCall& call);  // 55

// sam_commands.cpp: operations 48, 50, 52 to 54 and 56 to 64, one SAM command each whose INF
// is the result.
void RunSamCommand(DesfireCall& call, uint8_t op);
template <uint8_t kOp>
void RunSamCommandOf(DesfireCall& call) {
  RunSamCommand(call, kOp);
}

// sam_link.cpp
void SelectSamSlot(DesfireCall& call);        // 66
void SetSamSpeedOverride(DesfireCall& call);  // 67

// RDR_SetDESFireSAMTimeout: keeps the low byte and returns it.
uint8_t SetSamTimeout(int32_t value);
uint8_t GetSamTimeout();

using SamOperation = void (*)(DesfireCall&);

constexpr bool IsSamOperation(size_t op) {
  return op == 0 || (op >= 48 && op <= 64) || op == 66 || op == 67;
}

// The operation behind `op` for the numbers of IsSamOperation; null for every other.
constexpr SamOperation SamOperationFor(size_t op) {
  switch (op) {
    case 0:
      return ActivateSam;
    case 48:
      return RunSamCommandOf<48>;
    case 49:
      return ChangeSamEntry;
    case 50:
      return RunSamCommandOf<50>;
    case 51:
      return ChangeSamCounterEntry;
    case 52:
      return RunSamCommandOf<52>;
    case 53:
      return RunSamCommandOf<53>;
    case 54:
      return RunSamCommandOf<54>;
    case 55:
      return AuthenticateHostToSam;
    case 56:
      return RunSamCommandOf<56>;
    case 57:
      return RunSamCommandOf<57>;
    case 58:
      return RunSamCommandOf<58>;
    case 59:
      return RunSamCommandOf<59>;
    case 60:
      return RunSamCommandOf<60>;
    case 61:
      return RunSamCommandOf<61>;
    case 62:
      return RunSamCommandOf<62>;
    case 63:
      return RunSamCommandOf<63>;
    case 64:
      return RunSamCommandOf<64>;
    case 66:
      return SelectSamSlot;
    case 67:
      return SetSamSpeedOverride;
    default:
      return nullptr;
  }
}

}  // namespace rdr
