// Hexadecimal text for the bytes the tool shows and the bytes it is given.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace rdrtool {

using Bytes = std::vector<uint8_t>;

// "0A1B" without separators; with `spaced`, "0A 1B".
std::string ToHex(const uint8_t* bytes, size_t count, bool spaced = false);
inline std::string ToHex(const Bytes& bytes, bool spaced = false) {
  return ToHex(bytes.data(), bytes.size(), spaced);
}
// Hex digits in either case; spaces, colons and dashes between byte pairs are allowed.
// Nothing for an odd count of digits or any other character.
std::optional<Bytes> ParseHex(std::string_view text);
// The bytes as text when every one is printable ASCII; nothing otherwise.
std::optional<std::string> Printable(const Bytes& bytes);
// `count` bytes of `value`, low byte first, as the card's numbers travel.
void AppendLe(Bytes& bytes, uint32_t value, size_t count);
uint32_t Le(const uint8_t* bytes, size_t count);

}  // namespace rdrtool
