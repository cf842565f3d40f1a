/*
 * Converts between a byte and its two hex digits, writing upper case but reading either case.
 */
#include "hex.h"

namespace rdrsim {

namespace {

std::optional<uint8_t> Digit(char c) {
  if (c >= '0' && c <= '9') return static_cast<uint8_t>(c - '0');
  if (c >= 'A' && c <= 'F') return static_cast<uint8_t>(c - 'A' + 10);
  if (c >= 'a' && c <= 'f') return static_cast<uint8_t>(c - 'a' + 10);
  return std::nullopt;
}

}  // namespace

std::string HexByte(uint8_t value) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  return {kDigits[value >> 4], kDigits[value & 0x0F]};
}

std::optional<uint8_t> ParseHexByte(std::string_view text) {
  if (text.size() < 2) return std::nullopt;
  const std::optional<uint8_t> high = Digit(text[0]);
  const std::optional<uint8_t> low = Digit(text[1]);
  if (!high || !low) return std::nullopt;
  // The first digit is the high half: "3f" gives 3 << 4 | 15, which is 0x3F. Characters after the
  // second are ignored.
  return static_cast<uint8_t>(*high << 4 | *low);
}

}  // namespace rdrsim
