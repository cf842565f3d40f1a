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

}  // namespace

uint8_t HexPairToByte(const char* text) {
  if (text == nullptr || text[0] == '\0') return 0;
  return static_cast<uint8_t>(DigitValue(text[0]) * 16 + DigitValue(text[1]));
}

void ByteToHex(uint8_t value, char* out2) {
  out2[0] = kUpperDigits[value >> 4];
  out2[1] = kUpperDigits[value & 0x0F];
}

}  // namespace rdr
