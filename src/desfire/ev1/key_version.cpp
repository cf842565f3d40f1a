#include "desfire/ev1/key_version.h"

namespace rdr {

void SetKeyVersionBits(KeyType, uint8_t*, uint8_t) {}

uint8_t KeyVersionBits(const uint8_t*) {
  return 0;
}

}  // namespace rdr
