// The contactless card in the reader's field: ISO 14443-3 type A activation, and the
// ISO 14443-4 blocks that carry its application's commands.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "card_protocol.h"
#include "rdrsim/sim.h"

namespace rdrsim {

class CardField {
 public:
  CardField() { Place({}); }

  static bool Usable(const CardSettings& card);
  // Places a usable card afresh: powered (if the field is on) and idle, or activated.
  void Place(const CardSettings& card);
  const CardSettings& Card() const { return card_; }
  void SetApplication(std::shared_ptr<CardApplication> application);
  void SetField(bool on);

  // The reader's own select: REQA and the whole cascade. The UID, or nothing.
  std::optional<Bytes> Select();
  // One frame to the card, CRC already handled by the reader; the card's answer, or nothing.
  std::optional<Bytes> Exchange(const Bytes& frame);
  void Halt();
  // Block `number` of the card's memory, 16 bytes; null when there is no such block.
  uint8_t* Block(uint8_t number);

 private:
  enum class State { kOff, kIdle, kReady, kActive, kProtocol, kHalt };

  std::optional<Bytes> Cascade(const Bytes& frame);
  std::optional<Bytes> ProtocolBlock(const Bytes& frame);
  void Activate(size_t readerFrameSize);
  void Leave();
  size_t Levels() const { return card_.uid.size() / 3; }
  // The five bytes of a cascade level: CT and three UID bytes or the last four, then BCC.
  Bytes LevelBytes(size_t level) const;

  CardSettings card_;
  std::shared_ptr<CardApplication> application_;
  bool field_ = true;
  State state_ = State::kOff;
  size_t level_ = 0;  // cascade levels completed
  CardProtocol protocol_;
  int32_t blocksToLeave_ = -1;
};

}  // namespace rdrsim
