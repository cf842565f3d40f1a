// T=1 blocks of ISO/IEC 7816-3 as the SAM reads and writes them:
//
//   NAD  PCB  LEN  INF (LEN bytes)  LRC      LRC = XOR of NAD, PCB, LEN and INF
//
//   PCB  0 N(S) M 0 0 0 0 0   I-block (N(S) 0x40, more-data 0x20)
//        1 0 0 N(R) 0 0 e e   R-block (N(R) 0x10; e 01 EDC error, 02 other error)
//        1 1 r 0 0 0 t t      S-block (r 0x20 response; t 0 RESYNCH, 1 IFS, 2 ABORT, 3 WTX)
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "sam_cipher.h"

namespace rdrsim::sam {

inline constexpr uint8_t kPcbSequence = 0x40;
inline constexpr uint8_t kPcbMore = 0x20;
inline constexpr uint8_t kPcbR = 0x80;
inline constexpr uint8_t kPcbRSequence = 0x10;
inline constexpr uint8_t kRErrorEdc = 0x01;
inline constexpr uint8_t kRErrorOther = 0x02;
inline constexpr uint8_t kPcbS = 0xC0;
inline constexpr uint8_t kSResponse = 0x20;
inline constexpr uint8_t kSResynch = 0x00;
inline constexpr uint8_t kSIfs = 0x01;
inline constexpr uint8_t kMaxInf = 254;  // the IFSC the ATR announces

enum class BlockKind { kI, kR, kS };

struct T1Block {
  uint8_t nad = 0;
  uint8_t pcb = 0;
  std::span<const uint8_t> inf;  // into the bytes given to ParseBlock
};

uint8_t Lrc(std::span<const uint8_t> bytes);
// Nothing when the length does not match LEN or the LRC is wrong.
std::optional<T1Block> ParseBlock(std::span<const uint8_t> bytes);
BlockKind KindOf(uint8_t pcb);
// NAD 0; INF beyond kMaxInf is cut off.
Bytes MakeBlock(uint8_t pcb, std::span<const uint8_t> inf);

}  // namespace rdrsim::sam
