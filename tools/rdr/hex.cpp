/*
 * Turns bytes into hexadecimal text and back, and packs integers low byte first, with no state
 * shared between calls. ParseHex and Printable give up on the whole input at the first unfit
 * character or byte, so a caller never gets a partial result.
 */
#include "hex.h"

#include <cstdio>

namespace rdrtool {

namespace {

int Nibble(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string ToHex(const uint8_t* bytes, size_t count, bool spaced) {
  std::string text;
  text.reserve(count * 3);
  char pair[3];
  for (size_t i = 0; i < count; ++i) {
    if (spaced && i > 0) text += ' ';
    std::snprintf(pair, sizeof pair, "%02X", bytes[i]);
    text += pair;
  }
  return text;
}

std::optional<Bytes> ParseHex(std::string_view text) {
  Bytes bytes;
  int high = -1;
  for (char c : text) {
    // A separator is skipped only while no high digit waits for its partner: "0A:1B" gives two
    // bytes, but "0 A" is refused.
    if ((c == ' ' || c == ':' || c == '-') && high < 0) continue;
    const int nibble = Nibble(c);
    if (nibble < 0) return std::nullopt;
    if (high < 0) {
      high = nibble;
    } else {
      bytes.push_back(static_cast<uint8_t>(high << 4 | nibble));
      high = -1;
    }
  }
  if (high >= 0) return std::nullopt;
  return bytes;
}

std::optional<std::string> Printable(const Bytes& bytes) {
  if (bytes.empty()) return std::nullopt;
  std::string text;
  for (uint8_t byte : bytes) {
    if (byte < 0x20 || byte > 0x7E) return std::nullopt;
    text += static_cast<char>(byte);
  }
  return text;
}

void AppendLe(Bytes& bytes, uint32_t value, size_t count) {
  // A count above 4 still appends four bytes. Value 0x1234 with count 2 appends 34 12.
  for (size_t i = 0; i < count && i < 4; ++i)
    bytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

uint32_t Le(const uint8_t* bytes, size_t count) {
  uint32_t value = 0;
  // Starts at the last byte: 34 12 gives 0x12, then 0x1200 | 0x34 = 0x1234.
  for (size_t i = count; i > 0; --i) value = value << 8 | bytes[i - 1];
  return value;
}

}  // namespace rdrtool
