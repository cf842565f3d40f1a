/*
 * Plays a type A card as a state machine: the reader's frames take it from idle through the UID
 * cascade to active, and RATS moves it on to the block protocol. `Exchange` sorts frames by state
 * and hands them to `Cascade` or `ProtocolBlock`, while `Select` jumps straight to active. These
 * steps share `state_`, `level_` and the copy of the settings in `card_`. A card should pass
 * `Usable` before it is placed, since `LevelBytes` reads the UID at fixed offsets without checking
 * its length.
 */
#include "card_field.h"

#include <algorithm>

namespace rdrsim {

namespace {

constexpr uint8_t kReqa = 0x26;
constexpr uint8_t kWupa = 0x52;
constexpr uint8_t kHlta = 0x50;
constexpr uint8_t kRats = 0xE0;
constexpr uint8_t kCascadeTag = 0x88;
constexpr uint8_t kSakCascade = 0x04;
constexpr uint8_t kSelectAll = 0x70;  // NVB: the whole level follows
constexpr uint8_t kPps = 0xD0;
constexpr size_t kLargestFrame = 256;  // a card placed activated heard no RATS
constexpr uint8_t kSelectCodes[] = {0x93, 0x95, 0x97};

}  // namespace

// The UID sizes give `Levels` 4/3 = 1, 7/3 = 2 and 10/3 = 3, one for each entry of `kSelectCodes`.
// Empty memory passes too, and `Block` then returns null for every number.
bool CardField::Usable(const CardSettings& card) {
  const size_t size = card.uid.size();
  return (size == 4 || size == 7 || size == 10) && card.memory.size() % kCardBlockSize == 0;
}

void CardField::Place(const CardSettings& card) {
  card_ = card;
  blocksToLeave_ = card_.leaveAfterBlocks;
  state_ = card_.present && field_ ? State::kIdle : State::kOff;
  if (state_ == State::kIdle && card_.activated) Activate(kLargestFrame);
}

void CardField::SetApplication(std::shared_ptr<CardApplication> application) {
  application_ = std::move(application);
}

void CardField::SetField(bool on) {
  // Switching on a field that is already on must not disturb a running session, so only a real
  // change resets the state.
  if (on == field_) return;
  field_ = on;
  state_ = on && card_.present ? State::kIdle : State::kOff;
}

std::optional<Bytes> CardField::Select() {
  if (state_ == State::kOff || state_ == State::kHalt) return std::nullopt;
  state_ = State::kActive;
  level_ = Levels();
  return card_.uid;
}

std::optional<Bytes> CardField::Exchange(const Bytes& frame) {
  if (state_ == State::kOff || frame.empty()) return std::nullopt;
  const bool request = frame.size() == 1 && frame[0] == kReqa;
  const bool wakeUp = frame.size() == 1 && frame[0] == kWupa;
  // WUPA also wakes a halted card, REQA does not; both restart the cascade at its first level.
  if ((request && state_ != State::kHalt) || wakeUp) {
    state_ = State::kReady;
    level_ = 0;
    return card_.atqa;
  }
  if (frame.size() == 2 && frame[0] == kHlta && frame[1] == 0x00) {
    Halt();
    return std::nullopt;
  }
  switch (state_) {
    case State::kReady:
      return Cascade(frame);
    case State::kActive:
      if (frame.size() != 2 || frame[0] != kRats) return std::nullopt;
      // The high half of the RATS parameter is the reader's frame size index: 0x50 gives 5, which
      // is 64 bytes.
      Activate(CardProtocol::FrameSize(frame[1] >> 4));
      return card_.ats;
    case State::kProtocol:
      return ProtocolBlock(frame);
    case State::kOff:
    case State::kIdle:
    case State::kHalt:
      break;
  }
  return std::nullopt;
}

void CardField::Halt() {
  if (state_ == State::kReady || state_ == State::kActive || state_ == State::kProtocol) {
    state_ = State::kHalt;
  }
}

uint8_t* CardField::Block(uint8_t number) {
  const size_t offset = size_t{number} * kCardBlockSize;
  if (offset + kCardBlockSize > card_.memory.size()) return nullptr;
  return card_.memory.data() + offset;
}

// SEL, NVB, then the bytes of the level the PCD knows: with all five the card is selected at
// this level, with fewer it answers the rest (whole bytes only).
std::optional<Bytes> CardField::Cascade(const Bytes& frame) {
  if (frame.size() < 2 || level_ >= Levels() || frame[0] != kSelectCodes[level_]) {
    return std::nullopt;
  }
  const uint8_t nvb = frame[1];
  const Bytes level = LevelBytes(level_);
  const Bytes known(frame.begin() + 2, frame.end());
  if (nvb == kSelectAll) {
    if (known != level) return std::nullopt;
    if (++level_ < Levels()) return Bytes{kSakCascade};
    state_ = State::kActive;
    return Bytes{card_.sak};
  }
  if ((nvb & 0x0F) != 0 || nvb < 0x20 || nvb > 0x60) return std::nullopt;
  // NVB counts SEL and itself as well: 0x40 means four bytes, two of them known, so three are left
  // to answer.
  const size_t knownCount = size_t{nvb} / 16 - 2;
  if (known.size() != knownCount || !std::equal(known.begin(), known.end(), level.begin())) {
    return std::nullopt;
  }
  return Bytes(level.begin() + static_cast<std::ptrdiff_t>(knownCount), level.end());
}

// PPS right after RATS, then the block protocol.
std::optional<Bytes> CardField::ProtocolBlock(const Bytes& frame) {
  const uint8_t pcb = frame[0];
  // Only I-blocks count, so that presence checks between commands do not move the moment.
  if ((pcb & 0xE2) == 0x02 && blocksToLeave_ >= 0) {
    // A count of 2 lets two I-blocks through and the third takes the card away; a negative count
    // never does.
    if (blocksToLeave_ == 0) {
      Leave();
      return std::nullopt;
    }
    --blocksToLeave_;
  }
  const bool ppsShort = frame.size() == 2 && frame[1] == 0x01;
  const bool ppsLong = frame.size() == 3 && frame[1] == 0x11;
  if ((pcb & 0xF0) == kPps && (ppsShort || ppsLong)) return Bytes{pcb};
  CardProtocol::Event event = CardProtocol::Event::kAnswer;
  std::optional<Bytes> answer = protocol_.Receive(frame, application_.get(), event);
  if (event == CardProtocol::Event::kDeselected) state_ = State::kHalt;
  return answer;
}

void CardField::Activate(size_t readerFrameSize) {
  state_ = State::kProtocol;
  level_ = Levels();
  protocol_.Start(card_, readerFrameSize);
  if (application_) application_->Reset();
}

// Taken out of the field in the middle of a session.
void CardField::Leave() {
  // With `present` cleared, switching the field off and on leaves the card off; only `Place`
  // brings one back.
  card_.present = false;
  state_ = State::kOff;
}

Bytes CardField::LevelBytes(size_t level) const {
  const auto uid = card_.uid.begin() + static_cast<std::ptrdiff_t>(3 * level);
  Bytes bytes;
  // A 7-byte UID gives 0x88 and bytes 0 to 2 at level 0, then bytes 3 to 6 at level 1.
  if (level + 1 < Levels()) {
    bytes = {kCascadeTag, uid[0], uid[1], uid[2]};
  } else {
    bytes.assign(uid, uid + 4);
  }
  uint8_t bcc = 0;
  for (uint8_t byte : bytes) bcc ^= byte;
  bytes.push_back(bcc);
  return bytes;
}

}  // namespace rdrsim
