// Operations 21 to 24: reading and writing data files and record files, in the current
// file's communication mode.
//
//   read data      BD | fileNo | offset (3) | length (3)
//   read records   BB | fileNo | offset (3) | count (3)
//   write data     3D | fileNo | offset (3) | length (3) | up to 52 payload bytes
//   write record   3B | fileNo | offset (3) | length (3) | up to 52 payload bytes
//   continuation   AF | up to 59 payload bytes (writes; reads send AF alone)
//
// Three-byte fields are low byte first. The payload is the data, the data and its MAC, or
// the cryptogram of data and CRC; the length field always counts the plain data. When the
// SAM keeps the session (samMode 1) it makes and checks the MACs and cryptograms.
#include <cstring>

#include "desfire/card/card_frame.h"
#include "desfire/card/card_operations.h"
#include "desfire/card/chained_read.h"
#include "desfire/little_endian.h"
#include "desfire/session/host_cryptography.h"
#include "desfire/session/session_cryptography.h"

namespace rdr {

namespace {

constexpr uint8_t kCommandReadData = 0xBD;
constexpr uint8_t kCommandReadRecords = 0xBB;
constexpr uint8_t kCommandWriteData = 0x3D;
constexpr uint8_t kCommandWriteRecord = 0x3B;

constexpr size_t kMaxTransfer = 230;
constexpr size_t kFirstFramePayload = 52;
constexpr size_t kContinuationPayload = 59;
constexpr size_t kParameterBytes = 6;  // offset and length

// `length` 0 asks the card for the whole file. Without a length there is nothing to check a
// MAC or CRC against, so it is read only when the file travels plain.
void ReadFromFile(DesfireCall& call, const CardFrame& frame, uint64_t length) {
  if (length > kMaxTransfer) {
    WriteLetter(call, RDR_RESULT_OUT_OF_RANGE);
    return;
  }
  const SlotView slot = call.Slot();
  const size_t expected = static_cast<size_t>(length);
  const CommMode mode = SelectCommMode(call.Slot(), kAccessRead | kAccessReadWrite, true);
  if (expected == 0 && mode != CommMode::kPlain) {
    WriteLetter(call, RDR_RESULT_OUT_OF_RANGE);
    return;
  }
  ChainedAnswer chained;
  const size_t limit = expected == 0 ? kMaxTransfer : kMaxSecureData;
  switch (CollectChained(call, frame, limit, &chained)) {
    case ChainResult::kWritten:
      return;
    case ChainResult::kTooLong:
      WriteLetter(call, expected == 0 ? RDR_RESULT_OUT_OF_RANGE : RDR_RESULT_WRONG_FORM);
      return;
    case ChainResult::kCollected:
      break;
  }
  if (chained.status != kStatusOk) {
    WriteStatus(call, chained.status, nullptr, 0);
    return;
  }

  switch (mode) {
    case CommMode::kMaced:
      // The card's MAC follows exactly the bytes asked for.
      if (chained.length != expected + kMacSize) {
        WriteLetter(call, RDR_RESULT_CHECK_FAILED);
        return;
      }
      if (!SessionMacMatches(call, chained.data, chained.length)) return;
      WriteStatus(call, kStatusOk, chained.data, expected);
      return;
    case CommMode::kEnciphered: {
      uint8_t plain[kMaxSecureData];
      if (!SessionDecipher(call, chained.data, chained.length, expected, plain)) return;
      WriteStatus(call, kStatusOk, plain, expected);
      return;
    }
    case CommMode::kPlain: {
      // A MACed file read plain carries no MAC unless the card appended one past the
      // requested bytes; only then are the last four bytes not data.
      size_t shown = chained.length;
      if (slot.FileCommSettings() == 1 && expected > 0 && chained.length == expected + kMacSize) {
        shown = expected;
      }
      WriteStatus(call, kStatusOk, chained.data, shown);
      return;
    }
  }
}

// Sends the payload in a first frame and as many continuations as the card asks for.
void WriteToFile(DesfireCall& call, uint8_t command, const uint8_t* parameters, const uint8_t* data,
                 size_t count) {
  const SlotView slot = call.Slot();
  uint8_t payload[kMaxSecureData];
  size_t payloadLength = 0;
  switch (SelectCommMode(call.Slot(), kAccessWrite | kAccessReadWrite, true)) {
    case CommMode::kPlain:
      std::memcpy(payload, data, count);
      payloadLength = count;
      break;
    case CommMode::kMaced:
      std::memcpy(payload, data, count);
      if (!SessionMac(call, data, count, payload + count)) return;
      payloadLength = count + kMacSize;
      break;
    case CommMode::kEnciphered:
      if (!SessionEncipher(call, data, count, kAnyLength, payload, sizeof payload,
                           &payloadLength)) {
        return;
      }
      break;
  }

  CardFrame frame(command);
  frame.Add(slot.FileNo());
  frame.Add(parameters, kParameterBytes);
  size_t sent = payloadLength < kFirstFramePayload ? payloadLength : kFirstFramePayload;
  frame.Add(payload, sent);
  for (;;) {
    CardAnswer answer;
    if (!SendCardFrame(call, frame, &answer)) {
      WriteLetter(call, RDR_RESULT_NO_ANSWER);
      return;
    }
    if (answer.readerLetter || (answer.HasStatus() && answer.Status() != kStatusMoreFrames)) {
      FinishCardStatus(call, answer);
      return;
    }
    // No status, or a card that wants more than there is.
    if (!answer.HasStatus() || sent == payloadLength) {
      WriteLetter(call, RDR_RESULT_WRONG_FORM);
      return;
    }
    const size_t remaining = payloadLength - sent;
    const size_t chunk = remaining < kContinuationPayload ? remaining : kContinuationPayload;
    frame = CardFrame(kStatusMoreFrames);
    frame.Add(payload + sent, chunk);
    sent += chunk;
  }
}

bool WriteSizeAccepted(DesfireCall& call, size_t count) {
  if (count == 0 || count > kMaxTransfer) {
    WriteLetter(call, RDR_RESULT_OUT_OF_RANGE);
    return false;
  }
  return true;
}

}  // namespace

// Offset (3), length (3).
void ReadData(DesfireCall& call) {
  if (call.inputCount != 6) {
    WriteLetter(call, RDR_RESULT_INVALID_INPUT);
    return;
  }
  CardFrame frame(kCommandReadData);
  frame.Add(call.Slot().FileNo());
  frame.Add(call.input, 6);
  ReadFromFile(call, frame, GetLe24(call.input + 3));
}

// Record size (3), offset (3), count (3); the record size only gives the answer's length.
void ReadRecords(DesfireCall& call) {
  if (call.inputCount != 9) {
    WriteLetter(call, RDR_RESULT_INVALID_INPUT);
    return;
  }
  CardFrame frame(kCommandReadRecords);
  frame.Add(call.Slot().FileNo());
  frame.Add(call.input + 3, 6);
  ReadFromFile(call, frame, static_cast<uint64_t>(GetLe24(call.input)) * GetLe24(call.input + 6));
}

// Offset (3), then the data; the length field is the number of data bytes.
void WriteData(DesfireCall& call) {
  if (call.inputCount < 3) {
    WriteLetter(call, RDR_RESULT_INVALID_INPUT);
    return;
  }
  const size_t count = *call.inputCount - 3;
  if (!WriteSizeAccepted(call, count)) return;
  uint8_t parameters[kParameterBytes];
  std::memcpy(parameters, call.input, 3);
  for (size_t i = 0; i < 3; ++i) parameters[3 + i] = static_cast<uint8_t>(count >> (8 * i));
  WriteToFile(call, kCommandWriteData, parameters, call.input + 3, count);
}

// Offset (3), length (3) sent as given, then the data.
void WriteRecord(DesfireCall& call) {
  if (call.inputCount < 6) {
    WriteLetter(call, RDR_RESULT_INVALID_INPUT);
    return;
  }
  const size_t count = *call.inputCount - 6;
  if (!WriteSizeAccepted(call, count)) return;
  WriteToFile(call, kCommandWriteRecord, call.input, call.input + 6, count);
}

}  // namespace rdr
