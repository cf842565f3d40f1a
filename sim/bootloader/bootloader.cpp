/*
 * Plays the bootloader in a simulated firmware update, answering each chunk from a script if one
 * is queued and otherwise by comparing it with the expected image. next_ counts the chunks
 * accepted in a row, and a rejection sets it back to 0.
 */
#include "bootloader.h"

#include "../reader/model_commands.h"

namespace rdrsim {

namespace {

constexpr uint8_t kAccepted = 'R';

Reply TakeChunk(ReaderState& reader, const Bytes& chunk) {
  const std::optional<Bytes> answer = reader.bootloader.Take(chunk);
  if (!answer) return {};
  return {{*answer}};
}

}  // namespace

void Bootloader::Expect(const std::vector<Bytes>& chunks, uint8_t rejectLetter) {
  expected_ = chunks;
  reject_ = rejectLetter;
  next_ = 0;
  received_.clear();
}

void Bootloader::Script(const std::optional<Bytes>& answer, int times) {
  for (int i = 0; i < times; ++i) script_.push_back(answer);
}

std::optional<Bytes> Bootloader::Take(const Bytes& chunk) {
  // Recorded before it is judged, so rejected and unanswered chunks are in the record too.
  received_.push_back(chunk);
  if (script_.empty()) {
    if (Accepts(chunk)) return Bytes{kAccepted};
    next_ = 0;
    return Bytes{reject_};
  }
  const std::optional<Bytes> answer = script_.front();
  script_.pop_front();
  if (!answer) return std::nullopt;  // the host will send the same chunk again
  // A scripted answer moves the position without looking at the chunk.
  next_ = *answer == Bytes{kAccepted} ? next_ + 1 : 0;
  return answer;
}

bool Bootloader::Accepts(const Bytes& chunk) {
  if (expected_.empty()) {
    ++next_;
    return true;
  }
  if (next_ < expected_.size() && chunk == expected_[next_]) {
    ++next_;
    return true;
  }
  // The first chunk is accepted at any position and restarts the update, leaving next_ at 1.
  if (chunk != expected_.front()) return false;
  next_ = 1;
  return true;
}

CommandEntry ChunkCommand() {
  return {"", {}, TakeChunk};
}

}  // namespace rdrsim
