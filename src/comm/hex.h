// Hexadecimal digit pairs, as the ascii protocol carries bytes.
#pragma once

#include <cstddef>
#include <cstdint>

namespace rdr {

// The first two characters of `text` as a byte, read case-insensitively; a character that is
// no hexadecimal digit counts as 0. Reading stops at the terminator, so "" and "5" are safe.
uint8_t HexPairToByte(const char* text);

// True when the `length` characters of `text` are whole pairs of hexadecimal digits.
bool IsHexPairs(const char* text, size_t length);

// The `count` pairs at the start of `text` as bytes, each read as HexPairToByte reads it.
void HexPairsToBytes(const char* text, size_t count, uint8_t* out);

// `value` as two upper-case digits in out2[0] and out2[1]; no terminator is written.
void ByteToHex(uint8_t value, char* out2);

// `count` bytes as 2 * count upper-case digits; no terminator is written.
void BytesToHex(const uint8_t* bytes, size_t count, char* out);

}  // namespace rdr
