#include "desfire/card/card_frame.h"

#include <cstring>

#include "comm/hex.h"
#include "reader/send_receive.h"

namespace rdr {

namespace {

constexpr char kTransferCommand[] = "t";
constexpr uint8_t kFrameOption = 0x0F;
constexpr uint8_t kPcbIBlock = 0x02;
constexpr uint8_t kPcbAck = 0xA2;
// The bits that tell an I-block (00x0 xx1x) from R- and S-blocks.
constexpr uint8_t kPcbTypeMask = 0xE2;
// A wrong block number may be a late answer to the frame before, with this frame's answer
// right behind it: it is read once more.
constexpr int kAnswerReads = 2;

// The encoded frame: ascii text of LL, option, PCB and body with its terminator, or the
// binary count and those bytes.
constexpr size_t kWireFrameSize = 2 * (3 + kMaxFrameBody) + 1;

void EncodeFrame(bool ascii, const CardFrame& frame, uint8_t pcb, uint8_t* wire) {
  const uint8_t head[3] = {static_cast<uint8_t>(frame.Length() + 1), kFrameOption, pcb};
  if (ascii) {
    char* text = reinterpret_cast<char*>(wire);
    BytesToHex(head, sizeof head, text);
    char* body = text + 2 * sizeof head;
    if (frame.WrittenText() != nullptr) {
      std::memcpy(body, frame.WrittenText(), 2 * frame.Length());
    } else {
      BytesToHex(frame.Body(), frame.Length(), body);
    }
    body[2 * frame.Length()] = 0;
    return;
  }
  wire[0] = static_cast<uint8_t>(frame.Length() + 3);
  std::memcpy(wire + 1, head, sizeof head);
  std::memcpy(wire + 4, frame.Body(), frame.Length());
}

void Decode(bool ascii, CardAnswer* answer) {
  answer->readerLetter = false;
  answer->malformed = false;
  if (!ascii) {
    answer->count = answer->raw[0];
    std::memcpy(answer->bytes, answer->raw + 1, answer->raw[0]);
    answer->empty = answer->count == 0;
    answer->readerLetter = answer->count == 1 && answer->raw[1] != 0;
    return;
  }
  const char* text = reinterpret_cast<const char*>(answer->raw);
  const size_t length = strnlen(text, kLineMax);
  answer->empty = length == 0;
  answer->readerLetter = length == 1;
  answer->count = 0;
  answer->malformed = !IsHexPairs(text, length);
  if (answer->malformed) return;
  HexPairsToBytes(text, length / 2, answer->bytes);
  answer->count = length / 2;
}

// The card's PCB, the answer's second byte; false when the answer is too short to hold one.
bool AnswerPcb(bool ascii, const CardAnswer& answer, uint8_t* pcb) {
  if (ascii) {
    const char* text = reinterpret_cast<const char*>(answer.raw);
    if (strnlen(text, 4) < 4) return false;
    *pcb = HexPairToByte(text + 2);
    return true;
  }
  if (answer.raw[0] < 2) return false;
  *pcb = answer.raw[2];
  return true;
}

void FollowBlockNumber(bool ascii, const CardAnswer& answer, BlockNumbering& numbering) {
  uint8_t pcb = 0;
  if (AnswerPcb(ascii, answer, &pcb)) numbering.number = static_cast<uint8_t>(~pcb & 1);
}

// A card in step answers an I-block with an I-block of the same block number; one with a
// status and the other number is no answer to this frame and must not pass for its result.
// While the number is not known (nothing reset it, or the frame before went unanswered) the
// card's answer tells it.
bool AnswersBlock(bool ascii, const CardAnswer& answer, bool numberKnown, uint8_t sentBlockNumber) {
  uint8_t pcb = 0;
  if (!numberKnown || !answer.HasStatus()) return true;
  if (!AnswerPcb(ascii, answer, &pcb)) return true;
  const bool iBlock = (pcb & kPcbTypeMask) == kPcbIBlock;
  return !iBlock || (pcb & 1) == sentBlockNumber;
}

// The block of PCB `pcb` (whose low bit is the block number) and the frame's body.
bool SendBlock(CReaderClass* reader, bool ascii, BlockNumbering& numbering, uint8_t pcb,
               const CardFrame& frame, CardAnswer* answer) {
  uint8_t wire[kWireFrameSize];
  const uint8_t sent = pcb & 1;
  EncodeFrame(ascii, frame, pcb, wire);
  SendGetConventional(reader, kTransferCommand, wire, answer->raw, nullptr);
  for (int read = 1;; ++read) {
    answer->raw[kAnswerBufferSize - 1] = 0;
    Decode(ascii, answer);
    if (answer->empty) {
      numbering.known = 0;
      return false;
    }
    const bool inStep = AnswersBlock(ascii, *answer, numbering.known != 0, sent);
    FollowBlockNumber(ascii, *answer, numbering);
    if (inStep) {
      numbering.known = 1;
      return true;
    }
    if (read == kAnswerReads) {
      numbering.known = 0;
      answer->empty = true;
      return false;
    }
    ContRcvSuspend suspend(reader->comm);
    GetConventional(reader, answer->raw, nullptr);
  }
}

}  // namespace

void CardFrame::Add(uint8_t byte) {
  if (length_ < kMaxFrameBody) body_[length_++] = byte;
}

void CardFrame::Add(const uint8_t* bytes, size_t count) {
  for (size_t i = 0; i < count; ++i) Add(bytes[i]);
}

bool SendCardFrame(CReaderClass* reader, bool ascii, BlockNumbering& numbering,
                   const CardFrame& frame, CardAnswer* answer) {
  return SendBlock(reader, ascii, numbering, static_cast<uint8_t>(kPcbIBlock | numbering.number),
                   frame, answer);
}

bool SendCardAck(CReaderClass* reader, bool ascii, BlockNumbering& numbering, CardAnswer* answer) {
  return SendBlock(reader, ascii, numbering, static_cast<uint8_t>(kPcbAck | numbering.number),
                   CardFrame(), answer);
}

bool SendCardFrame(DesfireCall& call, const CardFrame& frame, CardAnswer* answer) {
  return SendCardFrame(call.reader, call.ascii, call.Context().numbering, frame, answer);
}

void FinishCardStatus(DesfireCall& call, const CardAnswer& answer) {
  if (call.ascii) {
    const char* text = reinterpret_cast<const char*>(answer.raw);
    size_t length = strnlen(text, kLineMax);
    if (length > 4) {
      text += 4;
      length -= 4;
    }
    char* result = reinterpret_cast<char*>(call.out);
    size_t pos = 0;
    if (length >= 2 && !(text[0] == '0' && text[1] == '0')) result[pos++] = RDR_RESULT_CARD_ERROR;
    std::memcpy(result + pos, text, length);
    result[pos + length] = 0;
    return;
  }
  size_t count = answer.raw[0];
  const uint8_t* bytes = answer.raw + 1;
  if (count > 2) {
    bytes += 2;
    count -= 2;
  }
  size_t pos = 1;
  if (count >= 1 && bytes[0] != kStatusOk) call.out[pos++] = RDR_RESULT_CARD_ERROR;
  std::memcpy(call.out + pos, bytes, count);
  call.out[0] = static_cast<uint8_t>(pos - 1 + count);
}

void RunSimpleFrame(DesfireCall& call, const CardFrame& frame) {
  CardAnswer answer;
  if (!SendCardFrame(call, frame, &answer)) {
    WriteLetter(call, RDR_RESULT_NO_ANSWER);
    return;
  }
  FinishCardStatus(call, answer);
}

void RunCommandWithInput(DesfireCall& call, uint8_t command, size_t inputBytes) {
  if (call.inputCount != inputBytes) {
    WriteLetter(call, RDR_RESULT_INVALID_INPUT);
    return;
  }
  CardFrame frame(command);
  frame.Add(call.input, inputBytes);
  RunSimpleFrame(call, frame);
}

}  // namespace rdr
