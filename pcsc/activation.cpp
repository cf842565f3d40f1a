/*
 * Brings one card from wake-up to ready by sending the reader's keywords in a fixed order: wake,
 * then anticollision and select for each level, then RATS if the SAK asks for it. One Step is
 * reused for every exchange, so whatever is needed later is copied to the Card or a local buffer
 * before the next Ask. The Card fills as the sequence runs, so after a failure it can hold part of
 * a UID.
 */
#include "activation.h"

#include <cstring>

namespace rdrpcsc {

namespace {

constexpr uint8_t kCascadeTag = 0x88;
constexpr uint8_t kSakMoreLevels = 0x04;
constexpr uint8_t kAnticollision = 0x20;  // NVB: no UID bit known
constexpr uint8_t kSelect = 0x70;         // NVB: the whole level follows
constexpr uint8_t kRatsCid = 0x00;        // the reader puts its frame size into the high half
constexpr size_t kLevelBytes = 5;         // CT or UID byte, three UID bytes, BCC

struct Step {
  FrameStatus status;
  uint8_t answer[kMaxFrame + 1];
  size_t size;
};

// One keyword; the card's bytes after the reader's leading byte.
FrameStatus Ask(ReaderLink& link, const char* keyword, const uint8_t* data, size_t size,
                Step& step) {
  step.status = link.Keyword(keyword, data, size, step.answer, &step.size, link.Timeout());
  return step.status;
}

// An answer of the wrong length arrives here with kAnswer and counts as no card.
ActivationResult Failed(FrameStatus status) {
  return status == FrameStatus::kReaderGone ? ActivationResult::kReaderGone
                                            : ActivationResult::kNoCard;
}

}  // namespace

ActivationResult Activate(ReaderLink& link, Card& card) {
  card = Card{};
  Step step;
  if (Ask(link, "iso wupa", nullptr, 0, step) != FrameStatus::kAnswer || step.size != 3) {
    return Failed(step.status);
  }
  std::memcpy(card.atqa, step.answer + 1, 2);
  static const char* const kLevels[] = {"iso sel1", "iso sel2", "iso sel3"};
  for (const char* level : kLevels) {
    const uint8_t anticollision = kAnticollision;
    if (Ask(link, level, &anticollision, 1, step) != FrameStatus::kAnswer ||
        step.size != 1 + kLevelBytes) {
      return Failed(step.status);
    }
    const uint8_t* bytes = step.answer + 1;
    // BCC is the XOR of the four bytes before it: 88 04 11 22 needs BF.
    if ((bytes[0] ^ bytes[1] ^ bytes[2] ^ bytes[3]) != bytes[4]) return ActivationResult::kNoCard;
    uint8_t select[1 + kLevelBytes] = {kSelect};
    std::memcpy(select + 1, bytes, kLevelBytes);
    const bool tagged = bytes[0] == kCascadeTag;
    const size_t uidBytes = tagged ? 3 : 4;
    // Three levels without a cascade tag would give 12 bytes, more than uid holds, so this check
    // must precede the copy.
    if (card.uidSize + uidBytes > kMaxUid) return ActivationResult::kNoCard;
    std::memcpy(card.uid + card.uidSize, bytes + (tagged ? 1 : 0), uidBytes);
    card.uidSize += uidBytes;
    if (Ask(link, level, select, sizeof select, step) != FrameStatus::kAnswer || step.size != 2) {
      return Failed(step.status);
    }
    card.sak = step.answer[1];
    if ((card.sak & kSakMoreLevels) == 0) break;
  }
  if ((card.sak & kSakMoreLevels) != 0) return ActivationResult::kNoCard;  // past level 3
  if (!card.Iso14443_4()) return ActivationResult::kOk;
  const uint8_t cid = kRatsCid;
  if (Ask(link, "iso rats", &cid, 1, step) != FrameStatus::kAnswer) return Failed(step.status);
  const size_t ats = step.size - 1;
  // TL counts itself, so it must equal the frame's length: 05 78 80 70 02 passes with step.size 6.
  if (ats < 1 || step.answer[1] != ats || ats > kMaxAts) return ActivationResult::kNoCard;
  std::memcpy(card.ats, step.answer + 1, ats);
  card.atsSize = ats;
  return ActivationResult::kOk;
}

}  // namespace rdrpcsc
