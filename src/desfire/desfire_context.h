// The state of the DESFire operations: block numbering of the card frames, the current SAM
// slot and, per slot, the SAM mode, the card session and the current file.
//
// The exports run on one context for the whole process (api/process_desfire_context.h), shared by
// every reader and channel and never reset when they open or close; RDR_DESFire is called by
// one thread at a time. Code below the exports reaches a context only through the one it was
// handed.
#pragma once

#include <cstddef>
#include <cstdint>

namespace rdr {

inline constexpr size_t kSlotCount = 4;
inline constexpr size_t kSessionKeySize = 16;

inline constexpr uint16_t kFreeAccessRights = 0xEEEE;

// The block numbering a run of card frames follows: RDR_DESFire's, in its context, or a
// DESFire session's own.
struct BlockNumbering {
  uint8_t number = 0;  // the next card frame's PCB is 0x02 | number
  // 1 while the card's block number is known: the last frame was answered in step, or the
  // numbering was reset for a freshly activated card. A frame that went unanswered leaves it
  // unknown, as the card may or may not have seen the frame.
  uint8_t known = 0;
};

class SlotView;

// The state the DESFire operations run on. The fields keep their layout; the per-slot entries
// are reached through a SlotView, so no operation indexes them by hand.
struct DesfireContext {
  BlockNumbering numbering;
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

  // Only operation 66 sets `slot`, and never above 3; the check keeps a stray value from
  // indexing past the arrays.
  uint8_t CurrentSlot() const { return slot < kSlotCount ? slot : 0; }
  // The current slot's entries, or those of `index` (taken as slot 0 when out of range).
  SlotView Slot();
  SlotView SlotAt(uint8_t index);

  // Every session of every slot ends, as when the reader or channel they ran on closes.
  void EndAllSessions();
};

// One slot's entries of a context.
class SlotView {
 public:
  SlotView(DesfireContext& context, uint8_t index)
      : context_(&context), index_(index < kSlotCount ? index : 0) {}

  uint8_t Index() const { return index_; }
  uint8_t& SamMode() const { return context_->samMode[index_]; }
  uint8_t& T1Sequence() const { return context_->t1Sequence[index_]; }
  uint8_t& AuthKeyNo() const { return context_->authKeyNo[index_]; }
  uint8_t& Authenticated() const { return context_->authenticated[index_]; }
  uint8_t& SingleDes() const { return context_->singleDes[index_]; }
  uint8_t* SessionKey() const { return context_->sessionKey[index_]; }
  uint8_t& FileNo() const { return context_->fileNo[index_]; }
  uint8_t& FileCommSettings() const { return context_->fileCommSettings[index_]; }
  uint16_t& FileAccessRights() const { return context_->fileAccessRights[index_]; }
  uint8_t& HostAuthenticated() const { return context_->hostAuthenticated[index_]; }
  uint8_t* HostSessionKey() const { return context_->hostSessionKey[index_]; }
  uint8_t& HostSingleDes() const { return context_->hostSingleDes[index_]; }

  // The card session ends: not authenticated, its session key wiped.
  void EndCardSession() const;
  // The host's own session with the SAM ends: its session key wiped.
  void EndHostSession() const;

 private:
  DesfireContext* context_;
  uint8_t index_;
};

inline SlotView DesfireContext::Slot() {
  return SlotView(*this, CurrentSlot());
}
inline SlotView DesfireContext::SlotAt(uint8_t index) {
  return SlotView(*this, index);
}

}  // namespace rdr
