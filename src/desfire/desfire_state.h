// The process-wide state of the DESFire operations: block numbering of the card frames, the
// current SAM slot and, per slot, the SAM mode, the card session and the current file.
//
// One copy for the whole process, shared by every reader and channel and never reset when
// they open or close; RDR_DESFire is called by one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>

namespace rdr {

inline constexpr size_t kSlotCount = 4;
inline constexpr size_t kSessionKeySize = 16;

inline constexpr uint16_t kFreeAccessRights = 0xEEEE;

struct DesfireState {
  uint8_t blockNumber = 0;  // the next card frame's PCB is 0x02 | blockNumber
  // 1 while the card's block number is known: the last frame was answered in step, or the
  // numbering was reset for a freshly activated card. A frame that went unanswered leaves it
  // unknown, as the card may or may not have seen the frame.
  uint8_t blockNumberKnown = 0;
  uint8_t slot = 0;  // the SAM slot whose entries below every operation uses

  // 0 no SAM; 1 the SAM keeps the card session; 2 the SAM authenticates and hands the session
  // key over; 3 a SAM is there but the card is authenticated with a host key.
  uint8_t samMode[kSlotCount] = {};
  uint8_t t1Sequence[kSlotCount] = {};
  uint8_t authKeyNo[kSlotCount] = {};
  uint8_t authenticated[kSlotCount] = {};
  uint8_t singleDes[kSlotCount] = {};  // 1: DES on the first 8 bytes of sessionKey
  uint8_t sessionKey[kSlotCount][kSessionKeySize] = {};
  uint8_t fileNo[kSlotCount] = {};
  uint8_t fileCommSettings[kSlotCount] = {};  // 1 MACed, 3 enciphered, anything else plain
  // Low byte as the card's first access-rights byte: read, write, read-and-write and change
  // key in bits 12-15, 8-11, 4-7 and 0-3.
  uint16_t fileAccessRights[kSlotCount] = {kFreeAccessRights, kFreeAccessRights, kFreeAccessRights,
                                           kFreeAccessRights};
  uint8_t samSpeed = 0x86;
  uint8_t samSpeedOverride = 0;
  uint8_t samTimeout = 16;

  // The host's own session with the SAM of a slot.
  uint8_t hostAuthenticated[kSlotCount] = {};
  uint8_t hostSessionKey[kSlotCount][kSessionKeySize] = {};
  uint8_t hostSingleDes[kSlotCount] = {};
  uint8_t hostOption = 0;
  int32_t passThrough = -1;
};

extern DesfireState desfireState;

// The card session of `slot` ends: not authenticated, its session key wiped.
void EndCardSession(uint8_t slot);
// The host's own session with the SAM of `slot` ends: its session key wiped.
void EndHostSession(uint8_t slot);
// Every session of every slot ends, as when the reader or channel they ran on closes.
void EndAllSessions();

// Only operation 66 sets `slot`, and never above 3; the check keeps a stray value from
// indexing past the arrays.
inline uint8_t CurrentSlot() {
  return desfireState.slot < kSlotCount ? desfireState.slot : 0;
}

}  // namespace rdr
