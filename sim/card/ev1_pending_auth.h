// The second step of an ISO (0x1A) or AES (0xAA) authentication, awaited after the card's
// challenge.
#pragma once

#include <cstdint>

#include "cmac.h"
#include "rdrsim/desfire_card.h"

namespace rdrsim {

struct PendingEv1Auth {
  uint8_t keyNo = 0;
  TypedKey key;
  Bytes rndB;     // 8 bytes for DES and 2K3DES keys, 16 for 3K3DES and AES
  MacBlock iv{};  // the last cipher block of the exchange so far
};

}  // namespace rdrsim
