// Card frames and the reader's answers to them, as they travel in the reader's transparent
// exchange "t".
//
//   frame:   LL | 0x0F | PCB | command | data ...
//            LL counts PCB, command and data; PCB = 0x02 | blockNumber (I-block, no CID/NAD)
//            ascii: every byte as two upper-case hexadecimal digits
//            binary: count byte LL + 2, then the bytes
//
//   R(ACK):  01 | 0x0F | PCB              PCB = 0xA2 | blockNumber, asking for the next block
//            of an answer the card chains (its PCB has 0x10 set)
//
//   answer:  reader byte | PCB | status | data ...
//            status 0x00 done, 0xAF another frame follows, anything else an error
//            ascii: hexadecimal text; binary: count byte, then the bytes
//            a reader that fails on its own answers a single character instead
#pragma once

#include <cstddef>
#include <cstdint>

#include "comm/comm_serial.h"
#include "desfire/desfire_call.h"

namespace rdr {

// Command and data of one frame; the limit keeps LL + 2 within the binary count byte.
inline constexpr size_t kMaxFrameBody = 252;

inline constexpr size_t kAnswerBufferSize = kLineMax + 1;
static_assert(kAnswerBufferSize >= kMaxBinaryPayload + 1, "a binary answer and its count");
inline constexpr size_t kAnswerMaxBytes = kLineMax / 2;

inline constexpr uint8_t kPcbChaining = 0x10;

inline constexpr uint8_t kStatusOk = 0x00;
inline constexpr uint8_t kStatusMoreFrames = 0xAF;

class CardFrame {
 public:
  CardFrame() = default;
  explicit CardFrame(uint8_t command) { Add(command); }

  // Bytes past kMaxFrameBody are dropped; every operation sizes its frames below it.
  void Add(uint8_t byte);
  void Add(const uint8_t* bytes, size_t count);
  // The body's ascii text as the host wrote it (2 * Length() hexadecimal digits, either case),
  // sent instead of the library's own upper-case text. It must outlive the exchange.
  void KeepWrittenText(const char* text) { writtenText_ = text; }

  const uint8_t* Body() const { return body_; }
  size_t Length() const { return length_; }
  const char* WrittenText() const { return writtenText_; }

 private:
  uint8_t body_[kMaxFrameBody] = {};
  size_t length_ = 0;
  const char* writtenText_ = nullptr;
};

struct CardAnswer {
  uint8_t raw[kAnswerBufferSize];  // as the exchange left it, in the channel's protocol
  uint8_t bytes[kAnswerMaxBytes];
  size_t count = 0;        // bytes of the answer
  bool malformed = false;  // ascii text that is not whole hexadecimal pairs; count is 0
  bool empty = true;
  bool readerLetter = false;  // one character of the reader's own

  // Reader byte, PCB and status are all there.
  bool HasStatus() const { return count >= 3; }
  uint8_t Status() const { return bytes[2]; }
  const uint8_t* Data() const { return bytes + 3; }
  size_t DataLength() const { return HasStatus() ? count - 3 : 0; }
};

// SendCardFrame following `numbering` (BlockNumbering, desfire_context.h): a context's or a
// session's own.
bool SendCardFrame(CReaderClass* reader, bool ascii, BlockNumbering& numbering,
                   const CardFrame& frame, CardAnswer* answer);

// SendCardFrame's R(ACK) with the current block number, for the next block of a chained
// answer; that block comes back whole (reader byte, PCB, the rest of the chain's INF).
bool SendCardAck(CReaderClass* reader, bool ascii, BlockNumbering& numbering, CardAnswer* answer);

// Sends `frame` with the current block number and receives the answer. After any answer the
// next block number is the one the card did not use; an answer too short to carry a PCB
// leaves it. Returns false when the reader gave no answer, or when the card's I-block carries
// another block number than the frame (then it answers an earlier frame, not this one).
bool SendCardFrame(DesfireCall& call, const CardFrame& frame, CardAnswer* answer);

// The answer handling of a single-frame operation: the reader byte and the PCB come off, and
// a status other than 00 gets "D" in front. Texts and counts too short for that pass as they
// are, so a reader's own letter comes back alone (ascii) or after "D" (binary).
void FinishCardStatus(DesfireCall& call, const CardAnswer& answer);

// SendCardFrame and FinishCardStatus, or "T" without an answer.
void RunSimpleFrame(DesfireCall& call, const CardFrame& frame);

// RunSimpleFrame of the command followed by the host's input as given, for an input of
// exactly `inputBytes` bytes; "?" for any other.
void RunCommandWithInput(DesfireCall& call, uint8_t command, size_t inputBytes);

}  // namespace rdr
