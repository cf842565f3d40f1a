// Random bytes from the operating system's cryptographic generator.
#pragma once

#include <cstddef>
#include <cstdint>

namespace rdr::platform {

// Fills `count` bytes; returns false when the OS generator failed (the bytes are then
// unusable for keys or challenges).
bool RandomBytes(uint8_t* out, size_t count);

}  // namespace rdr::platform
