// T=1 blocks of ISO/IEC 7816-3 as the library exchanges them with a SAM.
//
//   NAD | PCB | LEN | INF (LEN bytes) | LRC
//   NAD 0x00; PCB of an I-block 0x00 or 0x40 (the send-sequence bit);
//   LRC = XOR of NAD, PCB, LEN and INF, so the XOR of a whole sound block is 0
#pragma once

#include <cstddef>
#include <cstdint>

namespace rdr {

inline constexpr size_t kT1Overhead = 4;  // NAD, PCB, LEN, LRC
// The largest INF either side sends: the IFSD the library announces, and the most LEN holds.
inline constexpr size_t kT1InfMax = 254;
inline constexpr uint8_t kT1SequenceBit = 0x40;

uint8_t Lrc(const uint8_t* bytes, size_t count);

// Writes the I-block NAD 0x00, `pcb`, the INF and its LRC into `block` (count + 4 bytes) and
// returns the block's length; an INF longer than kT1InfMax is cut there.
size_t BuildT1Block(uint8_t pcb, const uint8_t* inf, size_t count, uint8_t* block);

enum class T1Check {
  kOk,
  kShort,    // 4 bytes or fewer: not even one INF byte
  kBadLrc,   // the XOR of the block is not 0
  kTooLong,  // an INF past kT1InfMax
};

// Checks an answer block and points `inf` at its INF: everything between LEN and LRC. The
// answer's PCB and LEN are not examined.
T1Check CheckT1Block(const uint8_t* block, size_t count, const uint8_t** inf, size_t* infLength);

}  // namespace rdr
