// Lengths inside the library are size_t: buffer sizes, byte counts, capacities and offsets.
// The exports and the fixed slots of the channel and reader classes speak int32_t or uint32_t;
// these are the only conversions between the two, used where a length crosses that line.
#pragma once

#include <cstddef>
#include <cstdint>

namespace rdr {

// A length handed in as int32_t: a negative one counts as none. Code that treats a negative
// length in a way of its own (a refusal, an error) checks that before converting.
constexpr size_t SizeFrom(int32_t length) {
  return length > 0 ? static_cast<size_t>(length) : 0;
}

constexpr size_t SizeFrom(uint32_t length) {
  return static_cast<size_t>(length);
}

// A length handed out as int32_t or uint32_t. No buffer of the library comes near 2^31
// bytes; a larger value is held at the type's top rather than wrapped.
constexpr int32_t Int32From(size_t length) {
  return length > static_cast<size_t>(INT32_MAX) ? INT32_MAX : static_cast<int32_t>(length);
}

constexpr uint32_t Uint32From(size_t length) {
  if constexpr (sizeof(size_t) > sizeof(uint32_t)) {
    if (length > static_cast<size_t>(UINT32_MAX)) return UINT32_MAX;
  }
  return static_cast<uint32_t>(length);
}

}  // namespace rdr
