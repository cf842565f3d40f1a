// SAM exchanges whose answer must have one form, and the results they leave.
#pragma once

#include <cstddef>
#include <cstdint>

#include "desfire/desfire_call.h"
#include "desfire/sam/apdu.h"
#include "desfire/sam/transceive.h"

namespace rdr {

inline constexpr size_t kAnyLength = SIZE_MAX;

// Sends `apdu` and accepts an answer of `dataLength` bytes (kAnyLength: any number) and then
// `statusWord`. Any other answer writes the result and gives false: the exchange's letter;
// "S" and the SAM's status word when it is another; "F" when there is no status word, or the
// right one follows data of the wrong length.
bool SamStep(DesfireCall& call, const SamApdu& apdu, uint16_t statusWord, size_t dataLength,
             SamAnswer* answer);

// Sends `apdu` and writes the SAM's whole answer, status word included, as WriteSamBytes does;
// the exchange's letter when there is none.
void SamPassOn(DesfireCall& call, const SamApdu& apdu);

// "S" and the status word: ascii "S" and four hexadecimal digits, binary count 3, 'S', SW1,
// SW2; "F" for an answer without one.
void WriteSamStatus(DesfireCall& call, const SamAnswer& answer);

// Bytes as they are: ascii hexadecimal text, binary count and bytes (count at most 255).
void WriteSamBytes(DesfireCall& call, const uint8_t* bytes, size_t count);

}  // namespace rdr
