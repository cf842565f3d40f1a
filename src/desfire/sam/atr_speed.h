// What a SAM's answer to reset (ISO/IEC 7816-3) says about its speed, and the PPS request
// that asks it for another.
//
//   ATR:  TS (3B or 3F) | T0 | TA1 TB1 TC1 TD1 | TA2 TB2 TC2 TD2 | ... | historical bytes
//         bits 0x10, 0x20, 0x40, 0x80 of T0's high nibble, and of each TDi's, say which of the
//         next group's TA, TB, TC, TD follow; TDi's low nibble names a protocol
//   PPS:  PPSS FF | PPS0 11 | PPS1 speed | PCK (XOR of the three: speed ^ EE)
#pragma once

#include <cstddef>
#include <cstdint>

namespace rdr {

inline constexpr size_t kPpsSize = 4;

// TA1 when the ATR announces the specific mode of T=1 at that speed (TD1 names T=1 and TA2
// is there with bit 0x10 clear); 0 when it announces no speed or is no ATR.
uint8_t AtrSpeed(const uint8_t* atr, size_t count);

void PpsRequest(uint8_t speed, uint8_t pps[kPpsSize]);

}  // namespace rdr
