// Commands that set up the reader itself; none of them needs the card.
#include "model_handlers.h"
#include "reply_format.h"

namespace rdrsim {

namespace {

constexpr size_t kMasterKeyData = 7;  // key number and six key bytes

}  // namespace

Reply Accept(ReaderState& reader, const Bytes&) {
  return OkReply(reader);
}

Reply AntennaOn(ReaderState& reader, const Bytes&) {
  reader.card.SetField(true);
  return OkReply(reader);
}

Reply AntennaOff(ReaderState& reader, const Bytes&) {
  reader.card.SetField(false);
  return OkReply(reader);
}

// The user port's outputs: nothing here reads them back.
Reply WriteUserport(ReaderState& reader, const Bytes& data) {
  if (!DataBytes(reader, data, 1)) return LetterReply(reader, kUnusable);
  return OkReply(reader);
}

Reply WriteMasterKey(ReaderState& reader, const Bytes& data) {
  if (!DataBytes(reader, data, kMasterKeyData)) return LetterReply(reader, kUnusable);
  return OkReply(reader);
}

}  // namespace rdrsim
