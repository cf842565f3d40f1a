// Hexadecimal digit pairs, as the ascii protocol carries bytes.
#pragma once

#include <cstdint>

namespace rdr {

// The first two characters of `text` as a byte, read case-insensitively; a character that is
// no hexadecimal digit counts as 0. Reading stops at the terminator, so "" and "5" are safe.
uint8_t HexPairToByte(const char* text);

// `value` as two upper-case digits in out2[0] and out2[1]; no terminator is written.
void ByteToHex(uint8_t value, char* out2);

}  // namespace rdr
