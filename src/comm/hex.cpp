/*
 * Converts bytes to upper-case digit pairs and back without keeping any state; decoding reports no
 * bad digits, so text that must be rejected has to go through IsHexPairs first.
 */
#include "comm/hex.h"

namespace rdr {

namespace {

uint8_t DigitValue(char c) {
  if (c >= '0' && c <= '9') return static_cast<uint8_t>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<uint8_t>(c - 'a' + 10);
  if (c >= 'A' && c <= 'F') return static_cast<uint8_t>(c - 'A' + 10);
  return 0;
}

constexpr char kUpperDigits[] = "0123456789ABCDEF";

bool IsHexDigit(char c) {
  // Setting bit 0x20 folds 'A' (0x41) onto 'a' (0x61). The decimal test stays on c itself, because
  // 0x10 would otherwise turn into '0' (0x30) and pass.
  const char lower = static_cast<char>(c | 0x20);
  return (c >= '0' && c <= '9') || (lower >= 'a' && lower <= 'f');
}

}  // namespace

uint8_t HexPairToByte(const char* text) {
  if (text == nullptr || text[0] == '\0') return 0;
  // For "5" the second character is the terminator, which counts as 0, so the result is 0x50.
  return static_cast<uint8_t>(DigitValue(text[0]) * 16 + DigitValue(text[1]));
}

bool IsHexPairs(const char* text, size_t length) {
  if (length % 2 != 0) return false;
  for (size_t i = 0; i < length; ++i) {
    if (!IsHexDigit(text[i])) return false;
  }
  return true;
}

void HexPairsToBytes(const char* text, size_t count, uint8_t* out) {
  for (size_t i = 0; i < count; ++i) out[i] = HexPairToByte(text + 2 * i);
}

void ByteToHex(uint8_t value, char* out2) {
  out2[0] = kUpperDigits[value >> 4];
  out2[1] = kUpperDigits[value & 0x0F];
}

void BytesToHex(const uint8_t* bytes, size_t count, char* out) {
  for (size_t i = 0; i < count; ++i) ByteToHex(bytes[i], out + 2 * i);
}

}  // namespace rdr
