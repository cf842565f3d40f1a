// "t": a transfer block passed to the card, and the card's answer behind the reader's byte.
#include <algorithm>

#include "model_handlers.h"
#include "reply_format.h"

namespace rdrsim {

namespace {

constexpr uint8_t kCardAnswered = 0x00;  // the reader's byte in front of the card's answer
const Bytes kHlta = {0x50, 0x00};
const Bytes kFixedHalt = {0x00, 0x02, 0x00, 0x0F, 0x00, 0x63, 0x63, 0x50, 0x00};

// HLTA has no answer to wait for: the reader reports it sent.
Reply Halt(ReaderState& reader) {
  reader.card.Halt();
  return DataReply(reader, {kCardAnswered});
}

}  // namespace

Reply Transfer(ReaderState& reader, const Bytes& data) {
  const std::optional<Bytes> block = DataBytes(reader, data);
  if (!block || block->size() < 2 || (*block)[0] != block->size() - 2) {
    return LetterReply(reader, kUnusable);
  }
  const Bytes frame(block->begin() + 2, block->end());
  if (frame == kHlta) return Halt(reader);
  const std::optional<Bytes> answer = reader.card.Exchange(frame);
  if (!answer) return LetterReply(reader, kNoCard);
  // Sized up front: inserting behind a one-byte vector trips GCC 12's -Warray-bounds.
  Bytes reply(1 + answer->size(), kCardAnswered);
  std::copy(answer->begin(), answer->end(), reply.begin() + 1);
  return DataReply(reader, reply);
}

Reply TransferWithFixedHalt(ReaderState& reader, const Bytes& data) {
  if (DataBytes(reader, data) == kFixedHalt) return Halt(reader);
  return Transfer(reader, data);
}

Reply FixedHalt(ReaderState& reader, const Bytes&) {
  return Halt(reader);
}

}  // namespace rdrsim
