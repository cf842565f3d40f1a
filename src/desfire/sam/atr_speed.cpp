/*
 * Walks the interface byte groups of an ATR with one moving index, keeping just TA1, TA2 and TD1's
 * protocol, and builds the PPS request for a speed the ATR does not announce.
 */
#include "desfire/sam/atr_speed.h"

namespace rdr {

namespace {

constexpr uint8_t kDirectConvention = 0x3B;
constexpr uint8_t kInverseConvention = 0x3F;
constexpr uint8_t kHasTa = 0x10;
constexpr uint8_t kHasTb = 0x20;
constexpr uint8_t kHasTc = 0x40;
constexpr uint8_t kHasTd = 0x80;
constexpr uint8_t kProtocolT1 = 1;
// TA2 bit 5: the parameters are implicit rather than those of TA1.
constexpr uint8_t kImplicitParameters = 0x10;

}  // namespace

// For 3B 90 86 11 01, T0 announces TA1 (86) and TD1 (11); TD1 names T=1 and announces TA2 (01),
// whose bit 0x10 is clear, so the result is 0x86.
uint8_t AtrSpeed(const uint8_t* atr, size_t count) {
  if (count < 2 || (atr[0] != kDirectConvention && atr[0] != kInverseConvention)) return 0;
  bool hasTa1 = false;
  bool hasTa2 = false;
  uint8_t ta1 = 0;
  uint8_t ta2 = 0;
  uint8_t td1Protocol = 0xFF;
  uint8_t indicator = atr[1];  // the high nibble announces the group
  size_t next = 2;
  for (int group = 1;; ++group) {
    if ((indicator & kHasTa) != 0) {
      if (next >= count) break;
      if (group == 1) {
        hasTa1 = true;
        ta1 = atr[next];
      } else if (group == 2) {
        hasTa2 = true;
        ta2 = atr[next];
      }
      ++next;
    }
    if ((indicator & kHasTb) != 0 && next++ >= count) break;
    if ((indicator & kHasTc) != 0 && next++ >= count) break;
    // A truncated ATR ends the walk at the missing byte; without TA2 the result is then 0.
    if ((indicator & kHasTd) == 0 || next >= count) break;
    indicator = atr[next++];
    if (group == 1) td1Protocol = indicator & 0x0F;
  }
  const bool specificMode = hasTa2 && (ta2 & kImplicitParameters) == 0;
  return hasTa1 && td1Protocol == kProtocolT1 && specificMode ? ta1 : 0;
}

void PpsRequest(uint8_t speed, uint8_t pps[kPpsSize]) {
  pps[0] = 0xFF;
  pps[1] = 0x11;
  pps[2] = speed;
  // For speed 0x86 the request is FF 11 86 68.
  pps[3] = static_cast<uint8_t>(pps[0] ^ pps[1] ^ pps[2]);
}

}  // namespace rdr
