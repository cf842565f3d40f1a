/*
 * Carries one APDU to the card and its answer back as numbered blocks. Transceive cuts the command
 * into parts and joins the parts of the answer; Send settles each block by repeating it, asking
 * again or granting waiting time. They share blockNumber_, answer_ and answerSize_, so one
 * exchange has to finish before another method uses the object. Start belongs before the first
 * APDU of a session, because both sides count their blocks from 0 again.
 */
#include "iso_dep.h"

#include <algorithm>
#include <cstring>
#include <iterator>

namespace rdrpcsc {

namespace {

constexpr uint8_t kIBlock = 0x02;
constexpr uint8_t kChaining = 0x10;
constexpr uint8_t kCidOrNad = 0x0C;
constexpr uint8_t kAck = 0xA2;
constexpr uint8_t kNak = 0xB2;
constexpr uint8_t kDeselect = 0xC2;
constexpr uint8_t kWtx = 0xF2;
constexpr uint8_t kWtxMultiplier = 0x3F;
constexpr size_t kPrologueAndCrc = 3;

// The mask ignores the chaining and number bits, so 02, 03, 12 and 13 pass. A block with a CID or
// NAD flag, such as 0A, is refused, because its data would not begin at byte 1, where Transceive
// reads it.
bool IsIBlock(uint8_t pcb) {
  return (pcb & 0xE2) == kIBlock && (pcb & kCidOrNad) == 0;
}
bool IsAck(uint8_t pcb) {
  return (pcb & 0xFE) == kAck;
}
bool IsRBlock(uint8_t pcb) {
  return (pcb & 0xEE) == kAck;
}

}  // namespace

size_t IsoDep::FrameSize(uint8_t index) {
  static constexpr size_t kSizes[] = {16, 24, 32, 40, 48, 64, 96, 128, 256};
  return index < std::size(kSizes) ? kSizes[index] : 256;
}

void IsoDep::Start(size_t cardFrameSize) {
  blockNumber_ = 0;
  // A 64-byte frame leaves 61 bytes of data if the link's limit allows as much: one byte goes to
  // the PCB and two to the CRC, which is counted here although the blocks are built without it.
  maxInf_ = std::min(cardFrameSize, kMaxFrame + 1) - kPrologueAndCrc;
  if (maxInf_ > kMaxFrame - 1) maxInf_ = kMaxFrame - 1;
}

ExchangeResult IsoDep::Transceive(FrameLink& link, const uint8_t* apdu, size_t size,
                                  uint8_t* response, size_t capacity, size_t* responseSize,
                                  int32_t timeoutMs) {
  *responseSize = 0;
  waitExtensions_ = 0;
  uint8_t block[kMaxFrame];
  size_t sent = 0;
  bool gotIBlock = false;
  for (;;) {
    // With maxInf_ at 29, a 40-byte APDU sent under number 0 goes as PCB 12 with 29 bytes, then as
    // PCB 03 with the last 11.
    const size_t part = std::min(maxInf_, size - sent);
    const bool more = sent + part < size;
    block[0] = static_cast<uint8_t>(kIBlock | blockNumber_ | (more ? kChaining : 0));
    std::memcpy(block + 1, apdu + sent, part);
    const ExchangeResult result = Send(link, block, part + 1, timeoutMs, false, gotIBlock);
    if (result != ExchangeResult::kOk) return result;
    if (!more) break;
    if (gotIBlock) return ExchangeResult::kProtocolError;  // an answer before the command's end
    blockNumber_ ^= 1;
    sent += part;
  }
  if (!gotIBlock) return ExchangeResult::kProtocolError;
  for (;;) {
    // The block just received used the current number. Flipping it first makes the R(ACK) name the
    // block wanted next, and Send takes the next part only under that number.
    blockNumber_ ^= 1;
    const size_t inf = answerSize_ - 1;
    if (*responseSize + inf > capacity) return ExchangeResult::kTooLong;
    std::memcpy(response + *responseSize, answer_ + 1, inf);
    *responseSize += inf;
    if ((answer_[0] & kChaining) == 0) return ExchangeResult::kOk;
    const uint8_t ack = static_cast<uint8_t>(kAck | blockNumber_);
    const ExchangeResult result = Send(link, &ack, 1, timeoutMs, true, gotIBlock);
    if (result != ExchangeResult::kOk) return result;
    if (!gotIBlock) return ExchangeResult::kProtocolError;
  }
}

// What may come back: the I-block (gotIBlock), an R(ACK) of our number for a chained block,
// an R(ACK) of the other number (the card missed the block: send it again), or S(WTX). A
// missing or broken answer brings an R(NAK), or while the card chains its answer, the R(ACK)
// again.
ExchangeResult IsoDep::Send(FrameLink& link, const uint8_t* block, size_t size, int32_t timeoutMs,
                            bool cardChaining, bool& gotIBlock) {
  gotIBlock = false;
  const uint8_t* current = block;
  size_t currentSize = size;
  uint8_t retry[2] = {};
  int32_t wait = timeoutMs;
  int failures = 0;
  for (;;) {
    const FrameStatus status = link.Exchange(current, currentSize, answer_, &answerSize_, wait);
    // The longer wait granted by an S(WTX) holds for one exchange only.
    wait = timeoutMs;
    if (status == FrameStatus::kReaderGone) return ExchangeResult::kReaderGone;
    const uint8_t pcb = status == FrameStatus::kAnswer && answerSize_ > 0 ? answer_[0] : 0;
    if (status == FrameStatus::kAnswer && answerSize_ > 0) {
      // An I-block with the other number falls through and counts as a failure, so a repeated old
      // block is not taken for new data.
      if (IsIBlock(pcb) && (pcb & 0x01) == blockNumber_) {
        gotIBlock = true;
        return ExchangeResult::kOk;
      }
      if (IsAck(pcb) && answerSize_ == 1 && !cardChaining) {
        if ((pcb & 0x01) == blockNumber_) return ExchangeResult::kOk;
        if (++failures > kRetries) return ExchangeResult::kCardGone;
        current = block;  // the card never had it
        currentSize = size;
        continue;
      }
      if (pcb == kWtx && answerSize_ == 2) {
        // This count runs across all blocks of the APDU. The failure count cannot bound a card
        // that keeps asking for time, since each request resets it below.
        if (++waitExtensions_ > kMaxWaitExtensions) return ExchangeResult::kCardGone;
        const uint8_t multiplier = answer_[1] & kWtxMultiplier;
        retry[0] = kWtx;
        retry[1] = multiplier;
        current = retry;
        currentSize = 2;
        // With a timeout of 300 ms, a multiplier of 5 waits 1500 ms; 0 is treated as 1.
        wait = timeoutMs * std::max<int32_t>(1, multiplier);
        failures = 0;
        continue;
      }
    }
    // With kRetries at 2, the third failure in a row gives the card up.
    if (++failures > kRetries) return ExchangeResult::kCardGone;
    if (cardChaining) {
      current = block;
      currentSize = size;
    } else {
      retry[0] = static_cast<uint8_t>(kNak | blockNumber_);
      current = retry;
      currentSize = 1;
    }
  }
}

ExchangeResult IsoDep::Check(FrameLink& link, int32_t timeoutMs) {
  // The number is used but not changed, so the next APDU continues the session where it stood.
  const uint8_t nak = static_cast<uint8_t>(kNak | blockNumber_);
  for (int attempt = 0; attempt <= 1; ++attempt) {
    const FrameStatus status = link.Exchange(&nak, 1, answer_, &answerSize_, timeoutMs);
    if (status == FrameStatus::kReaderGone) return ExchangeResult::kReaderGone;
    // An R(ACK), or its last block again if the numbers agree: either way it is there.
    if (status == FrameStatus::kAnswer && answerSize_ > 0 &&
        (IsRBlock(answer_[0]) || IsIBlock(answer_[0]))) {
      return ExchangeResult::kOk;
    }
  }
  return ExchangeResult::kCardGone;
}

ExchangeResult IsoDep::Deselect(FrameLink& link, int32_t timeoutMs) {
  const uint8_t deselect = kDeselect;
  for (int attempt = 0; attempt <= 1; ++attempt) {
    const FrameStatus status = link.Exchange(&deselect, 1, answer_, &answerSize_, timeoutMs);
    if (status == FrameStatus::kReaderGone) return ExchangeResult::kReaderGone;
    if (status == FrameStatus::kAnswer && answerSize_ == 1 && answer_[0] == kDeselect) {
      return ExchangeResult::kOk;
    }
  }
  return ExchangeResult::kCardGone;
}

}  // namespace rdrpcsc
