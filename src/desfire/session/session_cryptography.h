// MACs and cryptograms under the slot's session, whoever keeps it: the SAM when it does
// (samMode 1), the host's own cryptography otherwise.
//
// Each returns true with its result, or false with the operation's result written: nothing
// more goes to the card then.
#pragma once

#include <cstddef>
#include <cstdint>

#include "desfire/desfire_call.h"
#include "desfire/sam/answer_check.h"
#include "desfire/session/host_cryptography.h"

namespace rdr {

// The 4-byte MAC of data for the card.
bool SessionMac(DesfireCall& call, const uint8_t* data, size_t count, uint8_t mac[kMacSize]);

// The cryptogram of data for the card; `expectedLength` (or kAnyLength) and `capacity` bound
// the SAM's answer.
bool SessionEncipher(DesfireCall& call, const uint8_t* data, size_t count, size_t expectedLength,
                     uint8_t* cryptogram, size_t capacity, size_t* length);

// The card's data and the MAC that closes it (count at least kMacSize); "C" when they do not
// match.
bool SessionMacMatches(DesfireCall& call, const uint8_t* dataAndMac, size_t count);

// The card's cryptogram to `expectedLength` bytes of plaintext; "C" when it fails the check.
bool SessionDecipher(DesfireCall& call, const uint8_t* cryptogram, size_t count,
                     size_t expectedLength, uint8_t* plain);

}  // namespace rdr
