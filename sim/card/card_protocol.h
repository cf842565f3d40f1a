// The card's half of the ISO 14443-4 block protocol, once RATS has been answered.
//
//   PCB   I-block 0000 0C1b   C chaining (0x10), b block number
//         R-block 1010 N01b   N: NAK (0x10), otherwise ACK
//         S-block 11x1 0010   C2 DESELECT, F2 WTX (one WTXM byte follows)
//
// Blocks with a CID or NAD are not taken. The card's block number starts at 1 and toggles
// with every I-block it receives; it answers a block number equal to its own by sending its
// last block again, a NAK with another number by an ACK (which is how a presence check finds
// it without disturbing the exchange).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "rdrsim/sim.h"

namespace rdrsim {

class CardProtocol {
 public:
  enum class Event { kAnswer, kSilent, kDeselected };

  // A fresh session: the card's frame size from its ATS, the reader's from RATS's parameter.
  void Start(const CardSettings& card, size_t readerFrameSize);
  // One block from the reader (CRC already checked by it); the block to send back, if any.
  std::optional<Bytes> Receive(const Bytes& block, CardApplication* application, Event& event);

  static size_t FrameSize(uint8_t index);  // FSDI or FSCI to bytes, CRC included

 private:
  std::optional<Bytes> IBlock(const Bytes& block, CardApplication* application);
  std::optional<Bytes> RBlock(uint8_t pcb);
  std::optional<Bytes> WtxResponse(const Bytes& block);
  std::optional<Bytes> NextChunk();
  std::optional<Bytes> Send(Bytes block, bool remember = true);

  uint8_t blockNumber_ = 1;
  size_t cardFrameSize_ = 32;
  size_t readerFrameSize_ = 256;
  Bytes command_;  // INF gathered from a chained command
  Bytes pending_;  // the rest of an answer the card chains
  size_t waitExtensionsLeft_ = 0;
  size_t waitExtensions_ = 0;
  uint32_t loseEvery_ = 0;
  uint32_t sent_ = 0;
  Bytes last_;  // the last block sent, for a retransmission
};

}  // namespace rdrsim
