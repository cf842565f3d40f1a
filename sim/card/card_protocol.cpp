#include "card_protocol.h"

#include <algorithm>
#include <iterator>

namespace rdrsim {

namespace {

constexpr uint8_t kIBlock = 0x02;
constexpr uint8_t kChaining = 0x10;
constexpr uint8_t kCidOrNad = 0x0C;
constexpr uint8_t kAck = 0xA2;
constexpr uint8_t kNak = 0x10;
constexpr uint8_t kCid = 0x08;
constexpr uint8_t kDeselect = 0xC2;
constexpr uint8_t kWtx = 0xF2;
constexpr uint8_t kWtxMultiplier = 0x01;
constexpr size_t kPrologueAndCrc = 3;  // PCB and the two CRC bytes the reader adds

bool IsIBlock(uint8_t pcb) {
  return (pcb & 0xE2) == kIBlock;
}
bool IsRBlock(uint8_t pcb) {
  return (pcb & 0xE6) == kAck;
}

}  // namespace

size_t CardProtocol::FrameSize(uint8_t index) {
  static constexpr size_t kSizes[] = {16, 24, 32, 40, 48, 64, 96, 128, 256};
  return index < std::size(kSizes) ? kSizes[index] : 256;
}

void CardProtocol::Start(const CardSettings& card, size_t readerFrameSize) {
  *this = CardProtocol{};
  // ATS: TL, then T0 whose low half is the card's frame size index.
  if (card.ats.size() >= 2 && card.ats[0] >= 2) cardFrameSize_ = FrameSize(card.ats[1] & 0x0F);
  readerFrameSize_ = readerFrameSize;
  waitExtensions_ = card.waitExtensions;
  loseEvery_ = card.loseEveryAnswer;
}

std::optional<Bytes> CardProtocol::Receive(const Bytes& block, CardApplication* application,
                                           Event& event) {
  event = Event::kAnswer;
  const uint8_t pcb = block[0];
  if (IsIBlock(pcb)) {
    // A reader that passes the card's frame size is not heard.
    if ((pcb & kCidOrNad) != 0 || block.size() + 2 > cardFrameSize_) return std::nullopt;
    return IBlock(block, application);
  }
  if (IsRBlock(pcb) && block.size() == 1 && (pcb & kCid) == 0) return RBlock(pcb);
  if (pcb == kDeselect && block.size() == 1) {
    event = Event::kDeselected;
    return Bytes{kDeselect};
  }
  if (pcb == kWtx && block.size() == 2) return WtxResponse(block);
  return std::nullopt;
}

std::optional<Bytes> CardProtocol::IBlock(const Bytes& block, CardApplication* application) {
  // A card without an application, or one that keeps quiet, acts as if it heard nothing.
  if (application == nullptr) return std::nullopt;
  pending_.clear();
  command_.insert(command_.end(), block.begin() + 1, block.end());
  if ((block[0] & kChaining) != 0) {
    blockNumber_ ^= 1;
    return Send({static_cast<uint8_t>(kAck | blockNumber_)});
  }
  const Bytes command = std::move(command_);
  command_.clear();
  pending_ = application->OnApdu(command);
  if (pending_.empty()) return std::nullopt;
  blockNumber_ ^= 1;
  waitExtensionsLeft_ = waitExtensions_;
  if (waitExtensionsLeft_ > 0) {
    --waitExtensionsLeft_;
    return Send({kWtx, kWtxMultiplier});
  }
  return NextChunk();
}

std::optional<Bytes> CardProtocol::RBlock(uint8_t pcb) {
  const uint8_t number = pcb & 0x01;
  if (number == blockNumber_) {
    if (last_.empty()) return std::nullopt;
    return Send(last_);
  }
  // A NAK for a block the card never sent: it says it is there, and keeps its last block.
  if ((pcb & kNak) != 0) return Send({static_cast<uint8_t>(kAck | blockNumber_)}, false);
  if (pending_.empty()) return std::nullopt;
  blockNumber_ ^= 1;
  return NextChunk();
}

std::optional<Bytes> CardProtocol::WtxResponse(const Bytes& block) {
  if (last_.size() != 2 || last_[0] != kWtx || block[1] != last_[1]) return std::nullopt;
  if (waitExtensionsLeft_ > 0) {
    --waitExtensionsLeft_;
    return Send({kWtx, kWtxMultiplier});
  }
  return NextChunk();
}

std::optional<Bytes> CardProtocol::NextChunk() {
  const size_t room = readerFrameSize_ - kPrologueAndCrc;
  const size_t size = std::min(room, pending_.size());
  const bool more = size < pending_.size();
  Bytes block = {static_cast<uint8_t>(kIBlock | blockNumber_ | (more ? kChaining : 0))};
  block.insert(block.end(), pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(size));
  pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(size));
  return Send(std::move(block));
}

std::optional<Bytes> CardProtocol::Send(Bytes block, bool remember) {
  if (remember) last_ = block;
  ++sent_;
  if (loseEvery_ != 0 && sent_ % loseEvery_ == 0) return std::nullopt;  // lost on the way
  return block;
}

}  // namespace rdrsim
