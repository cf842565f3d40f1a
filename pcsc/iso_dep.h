// The reader's (PCD's) half of the ISO 14443-4 block protocol: an APDU in I-blocks chained
// to the card's frame size, the card's chained answer collected with R(ACK)s, R(NAK) when an
// answer is missing or broken, S(WTX) answered with the card's own multiplier.
//
//   PCB   I 0000 0C1b   R 1010 N01b (N: NAK)   S 11x1 0010 (C2 DESELECT, F2 WTX)
//
// No CID and no NAD. Everything is in fixed buffers: nothing is allocated per exchange.
#pragma once

#include <cstddef>
#include <cstdint>

#include "frame_link.h"

namespace rdrpcsc {

inline constexpr size_t kMaxApdu = 261;        // CLA INS P1 P2, Lc 255 bytes, Le
inline constexpr size_t kMaxResponse = 258;    // 256 bytes and SW1 SW2
inline constexpr int kRetries = 2;             // R(NAK)s for one block before giving up
inline constexpr int kMaxWaitExtensions = 32;  // per APDU: a card that never ends is gone

enum class ExchangeResult { kOk, kCardGone, kProtocolError, kReaderGone, kTooLong };

class IsoDep {
 public:
  // A fresh session after RATS: block number 0, the card's frame size (bytes, CRC included).
  void Start(size_t cardFrameSize);
  ExchangeResult Transceive(FrameLink& link, const uint8_t* apdu, size_t size, uint8_t* response,
                            size_t capacity, size_t* responseSize, int32_t timeoutMs);
  // Whether the card still answers, asked with an R(NAK) that it acknowledges without
  // leaving its session.
  ExchangeResult Check(FrameLink& link, int32_t timeoutMs);
  // S(DESELECT): the card halts.
  ExchangeResult Deselect(FrameLink& link, int32_t timeoutMs);

  static size_t FrameSize(uint8_t index);  // FSCI to bytes

 private:
  // Sends `block` and handles what comes back until an I-block or R(ACK) for it arrives.
  ExchangeResult Send(FrameLink& link, const uint8_t* block, size_t size, int32_t timeoutMs,
                      bool cardChaining, bool& gotIBlock);

  uint8_t blockNumber_ = 0;
  size_t maxInf_ = 29;
  uint8_t answer_[kMaxFrame] = {};
  size_t answerSize_ = 0;
  int waitExtensions_ = 0;
};

}  // namespace rdrpcsc
