// Hexadecimal digits as the reader firmware writes and reads them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace rdrsim {

// Two upper-case digits.
std::string HexByte(uint8_t value);
// The byte of the first two characters; nothing unless both are hexadecimal digits.
std::optional<uint8_t> ParseHexByte(std::string_view text);

}  // namespace rdrsim
