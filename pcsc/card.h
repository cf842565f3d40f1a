// What activation learnt about the card in the field.
#pragma once

#include <cstddef>
#include <cstdint>

namespace rdrpcsc {

inline constexpr size_t kMaxUid = 10;
inline constexpr size_t kMaxAts = 32;  // TL is at most FSD - 2; this driver keeps 32 bytes

struct Card {
  uint8_t atqa[2] = {};
  uint8_t uid[kMaxUid] = {};
  size_t uidSize = 0;
  uint8_t sak = 0;
  uint8_t ats[kMaxAts] = {};
  size_t atsSize = 0;  // 0: the card has no ISO 14443-4

  bool Iso14443_4() const { return (sak & 0x20) != 0; }
};

}  // namespace rdrpcsc
