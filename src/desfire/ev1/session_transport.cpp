#include "desfire/ev1/session_transport.h"

#include <cstring>

namespace rdr {

namespace {

constexpr uint8_t kWrapClass = 0x90;
constexpr uint8_t kWrapStatus = 0x91;
// CLA INS P1 P2 Lc ... Le
constexpr size_t kWrapOverhead = 6;
// Reader byte and PCB in front of every answer.
constexpr size_t kAnswerHead = 2;
// Frames of one exchange: far more than the largest command and answer take (8 KiB in frames
// of 54 bytes), so that only a card that does not stop reaches it.
constexpr int kMaxFrames = 256;
// The bits that tell an I-block (00x0 xx1x) from R- and S-blocks.
constexpr uint8_t kPcbTypeMask = 0xE2;
constexpr uint8_t kPcbIBlock = 0x02;

bool IsIBlock(uint8_t pcb) {
  return (pcb & kPcbTypeMask) == kPcbIBlock;
}

void BuildFrame(DesfireSession& session, uint8_t code, const uint8_t* data, size_t length) {
  session.frame = CardFrame();
  if (session.transport == SessionTransport::kNative) {
    session.frame.Add(code);
    session.frame.Add(data, length);
    return;
  }
  const uint8_t head[4] = {kWrapClass, code, 0x00, 0x00};
  session.frame.Add(head, sizeof head);
  if (length > 0) {
    session.frame.Add(static_cast<uint8_t>(length));
    session.frame.Add(data, length);
  }
  session.frame.Add(0x00);
}

// A card whose frames are shorter than its answer chains it over several I-blocks: each
// block with the chaining bit is acknowledged, and the INF of the next one appended to
// session.answer (the DESFire status is in the first block only). Every block adds a byte,
// so the answer's buffer bounds the chain; a chain longer than that is a bad answer.
int32_t JoinChain(DesfireSession& session) {
  CardAnswer& answer = session.answer;
  CardAnswer& part = session.part;
  size_t count = answer.count;
  if (count < kAnswerHead) return RDR_DESFIRE_OK;
  uint8_t pcb = answer.bytes[1];
  while (IsIBlock(pcb) && (pcb & kPcbChaining) != 0) {
    if (!SendCardAck(session.reader, session.ascii, session.numbering, &part)) {
      return RDR_DESFIRE_TIMEOUT;
    }
    if (part.readerLetter) {
      // The card saw the R(ACK) or not: its block number is no longer known.
      session.numbering.known = 0;
      return RDR_DESFIRE_READER_FAILURE;
    }
    if (part.count <= kAnswerHead || !IsIBlock(part.bytes[1])) {
      return RDR_DESFIRE_BAD_ANSWER;
    }
    const size_t more = part.count - kAnswerHead;
    if (more > sizeof answer.bytes - count) return RDR_DESFIRE_BAD_ANSWER;
    std::memcpy(answer.bytes + count, part.bytes + kAnswerHead, more);
    count += more;
    answer.count = count;
    pcb = part.bytes[1];
  }
  return RDR_DESFIRE_OK;
}

}  // namespace

size_t FrameDataRoom(const DesfireSession& session) {
  return session.transport == SessionTransport::kNative ? kSessionFrameInf - 1
                                                        : kSessionFrameInf - kWrapOverhead;
}

int32_t ExchangeOnce(DesfireSession& session, uint8_t code, const uint8_t* data, size_t length,
                     uint8_t* status, const uint8_t** answerData, size_t* answerLength) {
  if (length > FrameDataRoom(session)) return RDR_DESFIRE_BAD_ARGUMENT;
  BuildFrame(session, code, data, length);
  CardAnswer& answer = session.answer;
  if (!SendCardFrame(session.reader, session.ascii, session.numbering, session.frame, &answer)) {
    return RDR_DESFIRE_TIMEOUT;
  }
  if (answer.readerLetter) return RDR_DESFIRE_READER_FAILURE;
  if (answer.malformed) return RDR_DESFIRE_BAD_ANSWER;
  const int32_t joined = JoinChain(session);
  if (joined != RDR_DESFIRE_OK) return joined;
  const size_t count = answer.count;
  if (session.transport == SessionTransport::kNative) {
    if (count < kAnswerHead + 1) return RDR_DESFIRE_BAD_ANSWER;
    *status = answer.bytes[kAnswerHead];
    *answerData = answer.bytes + kAnswerHead + 1;
    *answerLength = count - kAnswerHead - 1;
    return RDR_DESFIRE_OK;
  }
  // An ISO status word other than 91 xx is the card's ISO layer refusing the wrapping.
  if (count < kAnswerHead + 2 || answer.bytes[count - 2] != kWrapStatus) {
    return RDR_DESFIRE_BAD_ANSWER;
  }
  *status = answer.bytes[count - 1];
  *answerData = answer.bytes + kAnswerHead;
  *answerLength = count - kAnswerHead - 2;
  return RDR_DESFIRE_OK;
}

int32_t Transceive(DesfireSession& session, uint8_t code, const uint8_t* data, size_t length,
                   size_t limit, uint8_t* status) {
  session.inLength = 0;
  const size_t room = FrameDataRoom(session);
  size_t sent = length < room ? length : room;
  uint8_t frameCode = code;
  const uint8_t* frameData = data;
  size_t frameLength = sent;
  const size_t capacity = limit < sizeof session.in ? limit : sizeof session.in;
  for (int frames = 0; frames < kMaxFrames; ++frames) {
    const uint8_t* answerData = nullptr;
    size_t answerLength = 0;
    const int32_t result = ExchangeOnce(session, frameCode, frameData, frameLength, status,
                                        &answerData, &answerLength);
    if (result != RDR_DESFIRE_OK) return result;
    const bool moreToSend = sent < length;
    if (*status != kCardOk && *status != kCardMoreFrames) return RDR_DESFIRE_OK;
    if (moreToSend) {
      // The card asks for the rest, and says nothing else yet.
      if (*status != kCardMoreFrames || answerLength != 0) return RDR_DESFIRE_BAD_ANSWER;
      const size_t chunk = length - sent < room ? length - sent : room;
      frameCode = kCardMoreFrames;
      frameData = data + sent;
      frameLength = chunk;
      sent += chunk;
      continue;
    }
    // Every frame of an answer chain but the last carries data; one without is a card that
    // asks for more than it was given, or never stops.
    if (*status == kCardMoreFrames && answerLength == 0) return RDR_DESFIRE_BAD_ANSWER;
    if (answerLength > capacity - session.inLength) return RDR_DESFIRE_BAD_ANSWER;
    std::memcpy(session.in + session.inLength, answerData, answerLength);
    session.inLength += answerLength;
    if (*status == kCardOk) return RDR_DESFIRE_OK;
    frameCode = kCardMoreFrames;
    frameData = nullptr;
    frameLength = 0;
  }
  return RDR_DESFIRE_BAD_ANSWER;
}

}  // namespace rdr
