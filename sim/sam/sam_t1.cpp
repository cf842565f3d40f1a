#include "sam_t1.h"

#include <algorithm>

namespace rdrsim::sam {

uint8_t Lrc(std::span<const uint8_t> bytes) {
  uint8_t lrc = 0;
  for (uint8_t b : bytes) lrc ^= b;
  return lrc;
}

std::optional<T1Block> ParseBlock(std::span<const uint8_t> bytes) {
  constexpr size_t kFrame = 4;  // NAD, PCB, LEN, LRC
  if (bytes.size() < kFrame || bytes.size() != kFrame + bytes[2] || Lrc(bytes) != 0) {
    return std::nullopt;
  }
  return T1Block{bytes[0], bytes[1], bytes.subspan(3, bytes[2])};
}

BlockKind KindOf(uint8_t pcb) {
  if ((pcb & 0x80) == 0) return BlockKind::kI;
  return (pcb & 0x40) == 0 ? BlockKind::kR : BlockKind::kS;
}

Bytes MakeBlock(uint8_t pcb, std::span<const uint8_t> inf) {
  const size_t length = std::min<size_t>(inf.size(), kMaxInf);
  // Sized up front: GCC 12 at -O2 misreads an insert into a three-byte vector as an overrun.
  Bytes block(3 + length + 1);
  block[0] = 0x00;
  block[1] = pcb;
  block[2] = static_cast<uint8_t>(length);
  std::copy(inf.begin(), inf.begin() + static_cast<std::ptrdiff_t>(length), block.begin() + 3);
  block.back() = Lrc(std::span<const uint8_t>(block.data(), 3 + length));
  return block;
}

}  // namespace rdrsim::sam
