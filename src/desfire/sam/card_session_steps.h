// The steps that card operations hand to the SAM when it authenticates the card (samMode 1
// or 2) or keeps the whole session (samMode 1): the SAM applies its own session key, CRC and
// padding.
//
// Each returns true with its result, or false with the operation's result written (see
// SamStep): nothing more goes to the card then.
#pragma once

#include <cstddef>
#include <cstdint>

#include "desfire/desfire_call.h"
#include "desfire/sam/answer_check.h"

namespace rdr {

inline constexpr size_t kSamCardKeyCryptogram = 24;
inline constexpr size_t kAuthenticationBlock = 8;

// The card's data and the MAC that came with it; the SAM answers 9000 alone. An answer too
// long for the SAM's command fails the check: "C".
bool SamVerifyMac(DesfireCall& call, const uint8_t* dataAndMac, size_t count);

// The card's cryptogram to `expectedLength` bytes of plaintext. A cryptogram the SAM's
// command cannot take fails the check: "C".
bool SamDecipher(DesfireCall& call, const uint8_t* cryptogram, size_t count, size_t expectedLength,
                 uint8_t* plain);

// The 4-byte MAC of data for the card (1 to 230 bytes).
bool SamMac(DesfireCall& call, const uint8_t* data, size_t count, uint8_t mac[4]);

// The cryptogram of data for the card (1 to 230 bytes): `expectedLength` bytes exactly, or
// with kAnyLength any length from 1 to `capacity`.
bool SamEncipher(DesfireCall& call, const uint8_t* data, size_t count, size_t expectedLength,
                 uint8_t* cryptogram, size_t capacity, size_t* length);

// The SAM's change-key request (P1, key references, diversification input) to the 24-byte
// cryptogram of the card's change-key command; a request of a length the SAM's command does
// not take gives "?".
bool SamChangeCardKey(DesfireCall& call, const uint8_t* request, size_t count,
                      uint8_t cryptogram[kSamCardKeyCryptogram]);

// The SAM's answer to the card's challenge: the 16 bytes the card is sent next. Request:
// option, SAM key number, SAM key version and, with option bit 0, seven diversification bytes.
bool SamAuthenticateFirst(DesfireCall& call, const uint8_t* request, size_t count,
                          const uint8_t cardCryptogram[kAuthenticationBlock],
                          uint8_t reply[2 * kAuthenticationBlock]);
// The card's final cryptogram; the SAM answers 9000 once it proves the card's key.
bool SamAuthenticateSecond(DesfireCall& call, const uint8_t cardCryptogram[kAuthenticationBlock]);
// Eight zero bytes as the second step, so the SAM drops an authentication the card did not
// finish. The answer is of no interest and nothing is written.
void SamAbandonAuthentication(DesfireCall& call);
// The session key the SAM holds after a card authentication.
bool SamDumpSessionKey(DesfireCall& call, uint8_t key[16]);

}  // namespace rdr
