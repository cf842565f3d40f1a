// One command to the SAM of the current slot, and its answer.
//
//   "e" data:  LL | 0x08 | samTimeout | samSpeed | NAD 00 | PCB | LEN | APDU | LRC
//              LL = LEN + 4; PCB = t1Sequence of the slot, flipped 0x00 <-> 0x40 by every
//              block sent; the APDU's class byte carries the slot (0x80 | slot)
//   answer:    NAD | PCB | LEN | INF | LRC, of which INF (data, SW1, SW2) is the result
#pragma once

#include <cstddef>
#include <cstdint>

#include "desfire/desfire_call.h"
#include "desfire/sam/apdu.h"
#include "desfire/sam/t1_block.h"

namespace rdr {

inline constexpr uint16_t kSwOk = 0x9000;
inline constexpr uint16_t kSwMoreSteps = 0x90AF;  // an authentication waits for its next step

// The SAM's INF. It may hold a session key or deciphered data, so it is wiped when it goes
// out of scope.
struct SamAnswer {
  SamAnswer() = default;
  ~SamAnswer();
  SamAnswer(const SamAnswer&) = delete;
  SamAnswer& operator=(const SamAnswer&) = delete;

  bool HasStatusWord() const { return length >= 2; }
  uint16_t StatusWord() const {
    return static_cast<uint16_t>((inf[length - 2] << 8) | inf[length - 1]);
  }
  // What comes before the status word.
  size_t DataLength() const { return length >= 2 ? length - 2 : 0; }

  uint8_t inf[kT1InfMax] = {};
  size_t length = 0;
};

// Wraps the APDU for the current slot, sends it with "e" and checks the answer block.
// Returns 0 with the INF in `answer`, or the letter of a failed exchange: 'T' no answer,
// 'F' an answer that is no block (4 bytes or fewer, not hexadecimal, or an INF past
// kT1InfMax), 'C' a wrong check byte.
char SamTransceive(DesfireCall& call, const SamApdu& apdu, SamAnswer* answer);

}  // namespace rdr
