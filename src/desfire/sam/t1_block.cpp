/*
 * Builds T=1 blocks around an INF and finds the INF in an answer block without copying it, so the
 * pointer handed out lives only as long as the caller's block.
 */
#include "desfire/sam/t1_block.h"

#include <cstring>

namespace rdr {

uint8_t Lrc(const uint8_t* bytes, size_t count) {
  uint8_t lrc = 0;
  for (size_t i = 0; i < count; ++i) lrc ^= bytes[i];
  return lrc;
}

size_t BuildT1Block(uint8_t pcb, const uint8_t* inf, size_t count, uint8_t* block) {
  const size_t length = count < kT1InfMax ? count : kT1InfMax;
  block[0] = 0x00;
  block[1] = pcb;
  block[2] = static_cast<uint8_t>(length);
  if (length > 0) std::memcpy(block + 3, inf, length);
  block[3 + length] = Lrc(block, 3 + length);
  return length + kT1Overhead;
}

T1Check CheckT1Block(const uint8_t* block, size_t count, const uint8_t** inf, size_t* infLength) {
  *inf = nullptr;
  *infLength = 0;
  // Must come first: the subtractions below would wrap around for a count under 4.
  if (count <= kT1Overhead) return T1Check::kShort;
  if (Lrc(block, count) != 0) return T1Check::kBadLrc;
  if (count - kT1Overhead > kT1InfMax) return T1Check::kTooLong;
  *inf = block + 3;
  *infLength = count - kT1Overhead;
  return T1Check::kOk;
}

}  // namespace rdr
