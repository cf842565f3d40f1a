// "e": the reader's SAM slots, routed by SamSlotCommand.
#include "../reader/model_handlers.h"
#include "../reader/reply_format.h"

namespace rdrsim {

namespace {

constexpr size_t kHeader = 4;  // n, control, time-out, speed
constexpr uint8_t kTransmit = 0x08;
constexpr size_t kClassAt = kHeader + 3;  // behind NAD, PCB, LEN
constexpr uint8_t kPcbIBlock = 0x80;      // clear in an I-block
constexpr uint8_t kSlotBits = 0x03;

// An I-block names its slot in the class byte; every other form goes to the slot last named.
void FollowSlot(ReaderState& reader, const Bytes& data) {
  if (data.size() <= kClassAt || data[1] != kTransmit) return;
  if (data[kHeader] != 0x00 || (data[kHeader + 1] & kPcbIBlock) != 0) return;
  if (data[kHeader + 2] == 0) return;
  reader.samSlot = data[kClassAt] & kSlotBits;
}

}  // namespace

Reply SamSlot(ReaderState& reader, const Bytes& data) {
  const std::optional<Bytes> bytes = DataBytes(reader, data);
  if (!bytes) return LetterReply(reader, 'C');
  FollowSlot(reader, *bytes);
  const SlotAnswer answer = SamSlotCommand(reader.sams[reader.samSlot].get(), *bytes);
  switch (answer.kind) {
    case SlotAnswer::Kind::kSamBytes:
      return DataReply(reader, answer.bytes);
    case SlotAnswer::Kind::kOk:
      return OkReply(reader);
    case SlotAnswer::Kind::kFailure:
      break;
  }
  return LetterReply(reader, answer.letter);
}

}  // namespace rdrsim
