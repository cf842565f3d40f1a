// The commands of class FF that the driver answers itself, as PC/SC part 3 defines them:
//
//   FF CA 00 00 Le   the UID                       data 90 00
//   FF CA 01 00 Le   the ATS's historical bytes    data 90 00; 6A 81 for a card without
//
// Le 00 takes everything; a shorter Le gets 6C and the full length, a longer one the data and
// 62 82. Other P1 and classes FF commands: 6A 81; P2 other than 0: 6B 00.
#pragma once

#include <cstddef>
#include <cstdint>

#include "card.h"

namespace rdrpcsc {

// True when `apdu` is of class FF (answered in `response`, which holds `capacity` bytes and
// at least 2); false when it is for the card.
bool AnswerPseudoApdu(const Card& card, const uint8_t* apdu, size_t size, uint8_t* response,
                      size_t capacity, size_t* responseSize);

}  // namespace rdrpcsc
