// The reader's own card commands: each finds the card first, as the reader's select does.
#include <algorithm>
#include <cstring>

#include "hex.h"
#include "model_commands.h"
#include "model_handlers.h"
#include "reply_format.h"

namespace rdrsim {

namespace {

constexpr size_t kLoginData = 7;  // sector and six key bytes
constexpr size_t kValueSize = 4;

uint32_t ValueOf(const uint8_t* bytes) {
  return uint32_t{bytes[0]} << 24 | uint32_t{bytes[1]} << 16 | uint32_t{bytes[2]} << 8 | bytes[3];
}

void PutValue(uint32_t value, uint8_t* bytes) {
  for (size_t i = 0; i < kValueSize; ++i) {
    bytes[i] = static_cast<uint8_t>(value >> (8 * (kValueSize - 1 - i)));
  }
}

// The data as `size` bytes and the card found with its block (data byte 0); or the answer
// that says why not.
struct CardBlock {
  Bytes data;
  uint8_t* block = nullptr;
  std::optional<Reply> refusal;
};

CardBlock FindBlock(ReaderState& reader, const Bytes& data, size_t size) {
  CardBlock found;
  std::optional<Bytes> bytes = DataBytes(reader, data, size);
  if (!bytes) {
    found.refusal = LetterReply(reader, kUnusable);
    return found;
  }
  found.data = std::move(*bytes);
  if (!reader.card.Select()) {
    found.refusal = LetterReply(reader, kNoCard);
    return found;
  }
  found.block = reader.card.Block(found.data[0]);
  if (found.block == nullptr) found.refusal = LetterReply(reader, kUnusable);
  return found;
}

// A block's first `size` bytes: all of a block, or its value.
Reply ReadStart(ReaderState& reader, const Bytes& data, size_t size) {
  const CardBlock found = FindBlock(reader, data, 1);
  if (found.refusal) return *found.refusal;
  return DataReply(reader, Bytes(found.block, found.block + size));
}

Reply WriteStart(ReaderState& reader, const Bytes& data, size_t size) {
  const CardBlock found = FindBlock(reader, data, 1 + size);
  if (found.refusal) return *found.refusal;
  std::memcpy(found.block, found.data.data() + 1, size);
  return OkReply(reader);
}

Reply AddToValue(ReaderState& reader, const Bytes& data, bool add) {
  const CardBlock found = FindBlock(reader, data, 1 + kValueSize);
  if (found.refusal) return *found.refusal;
  const uint32_t amount = ValueOf(found.data.data() + 1);
  const uint32_t value = ValueOf(found.block);
  PutValue(add ? value + amount : value - amount, found.block);
  return OkReply(reader);
}

}  // namespace

Reply Select(ReaderState& reader, const Bytes&) {
  const std::optional<Bytes> uid = reader.card.Select();
  if (!uid) return LetterReply(reader, kNoCard);
  return DataReply(reader, *uid);
}

// The data up to its CR is the UID of the card to select; none lists the cards in the field.
Reply Multiselect(ReaderState& reader, const Bytes& data) {
  if (data.empty() || data.back() != '\r') return LetterReply(reader, kUnusable);
  const std::optional<Bytes> wanted = DataBytes(reader, Bytes(data.begin(), data.end() - 1));
  if (!wanted) return LetterReply(reader, kUnusable);
  if (!wanted->empty() && *wanted != reader.card.Card().uid) return LetterReply(reader, kNoCard);
  return Select(reader, {});
}

// Lines follow from the next tick of the serving thread; there is no answer of its own.
Reply ContinuousRead(ReaderState& reader, const Bytes&) {
  Stream& stream = reader.stream;
  stream.active = true;
  stream.cardUid = true;
  stream.period = std::chrono::milliseconds(std::max(reader.settings.continuousMs, 1));
  stream.next = Clock::now();
  return {};
}

std::optional<Bytes> ContinuousLine(ReaderState& reader) {
  const std::optional<Bytes> uid = reader.card.Select();
  if (!uid || reader.settings.protocol == Protocol::kBinary) return uid;
  std::string text;
  for (uint8_t byte : *uid) text += HexByte(byte);
  return Bytes(text.begin(), text.end());
}

Reply Login(ReaderState& reader, const Bytes& data) {
  if (!DataBytes(reader, data, kLoginData)) return LetterReply(reader, kUnusable);
  if (!reader.card.Select()) return LetterReply(reader, kNoCard);
  return OkReply(reader);
}

Reply LockBlock(ReaderState& reader, const Bytes& data) {
  const CardBlock found = FindBlock(reader, data, 1);
  return found.refusal ? *found.refusal : OkReply(reader);
}

Reply ReadBlock(ReaderState& reader, const Bytes& data) {
  return ReadStart(reader, data, kCardBlockSize);
}

Reply WriteBlock(ReaderState& reader, const Bytes& data) {
  return WriteStart(reader, data, kCardBlockSize);
}

Reply ReadValue(ReaderState& reader, const Bytes& data) {
  return ReadStart(reader, data, kValueSize);
}

Reply WriteValue(ReaderState& reader, const Bytes& data) {
  return WriteStart(reader, data, kValueSize);
}

Reply IncrementValue(ReaderState& reader, const Bytes& data) {
  return AddToValue(reader, data, true);
}

Reply DecrementValue(ReaderState& reader, const Bytes& data) {
  return AddToValue(reader, data, false);
}

Reply CopyValue(ReaderState& reader, const Bytes& data) {
  const CardBlock found = FindBlock(reader, data, 2);
  if (found.refusal) return *found.refusal;
  uint8_t* target = reader.card.Block(found.data[1]);
  if (target == nullptr) return LetterReply(reader, kUnusable);
  std::memmove(target, found.block, kCardBlockSize);
  return OkReply(reader);
}

}  // namespace rdrsim
