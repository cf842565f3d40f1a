/*
 * Opens the serial channel and the reader on it, and turns keyword commands into byte answers
 * whichever wire protocol is in use. Open settles ascii_, iso_ and the timeout, which later calls
 * rely on. Exchange is Keyword with "iso apdu", less the reader's leading byte.
 */
#include "reader_link.h"

#include <cstring>

#include "comm/hex.h"

namespace rdrpcsc {

namespace {

constexpr uint8_t kAnyStation = 0xFF;
constexpr size_t kAsciiAnswer = 1025;
constexpr size_t kBinaryAnswer = 512;
constexpr uint8_t kCardAnswered = 0x00;  // the reader's byte in front of the card's frame
// Two hex digits for each byte and the closing zero, the larger of the two wire forms.
constexpr size_t kMaxData = 2 * kMaxFrame + 1;

}  // namespace

bool ReaderLink::Open(const LinkSettings& settings) {
  Close();
  // Kept before anything can fail, so that Reopen has settings to try again. When Reopen calls,
  // the argument is settings_ itself, so its fields have to be read before they are overwritten
  // further down.
  settings_ = settings;
  ReaderConfig config{};
  config.baudRate = settings.baud;
  config.protocol = settings.protocol;
  comm_ =
      RDR_OpenComm(settings.port, settings.probe ? RDR_COMM_PROBE_QUERY : RDR_COMM_FIXED, &config);
  if (comm_ == nullptr) return false;
  // A reader that never answers "v" is not opened: no model is assumed.
  reader_ = RDR_OpenReader(comm_, kAnyStation, RDR_TYPE_NONE);
  if (reader_ == nullptr) {
    Close();
    return false;
  }
  ascii_ = RDR_GetCommProtocol(comm_) == RDR_PROTOCOL_ASCII;
  iso_ = RDR_IsCommandAvailable(reader_, "iso wupa") != 0 &&
         RDR_IsCommandAvailable(reader_, "iso rats") != 0 &&
         RDR_IsCommandAvailable(reader_, "iso apdu") != 0;
  timeoutMs_ = RDR_GetCommTimeout(comm_);
  // What probing found stays for every reopening.
  settings_.probe = false;
  settings_.baud = RDR_GetCommBaudRate(comm_);
  settings_.protocol = ascii_ ? 0 : 1;
  RDR_GetReaderType(reader_, model_);
  model_[sizeof model_ - 1] = '\0';
  return true;
}

void ReaderLink::Close() {
  // The reader was opened on the channel, so it is closed first. Either handle may be null, which
  // lets Open use this after a partial failure.
  if (reader_ != nullptr) RDR_CloseReader(reader_);
  if (comm_ != nullptr) RDR_CloseComm(comm_);
  reader_ = nullptr;
  comm_ = nullptr;
  model_[0] = '\0';
}

FrameStatus ReaderLink::Keyword(const char* keyword, const uint8_t* data, size_t size,
                                uint8_t* answer, size_t* answerSize, int32_t timeoutMs) {
  *answerSize = 0;
  if (reader_ == nullptr) return FrameStatus::kReaderGone;
  // A keyword the model lacks would send its data alone as a command.
  if (!iso_ || size > kMaxFrame) return FrameStatus::kNoAnswer;
  uint8_t wire[kMaxData];
  size_t wireSize = size;
  if (ascii_) {
    for (size_t i = 0; i < size; ++i)
      rdr::ByteToHex(data[i], reinterpret_cast<char*>(wire + 2 * i));
    wireSize = 2 * size;
    wire[wireSize] = 0;
  } else if (size > 0) {
    std::memcpy(wire, data, size);
  }
  uint8_t out[kAsciiAnswer];
  int32_t outSize = 0;
  RDR_SendCommandGetDataTimeout2(reader_, keyword, wire, static_cast<int32_t>(wireSize), out,
                                 &outSize, timeoutMs);
  const size_t limit = ascii_ ? kAsciiAnswer - 1 : kBinaryAnswer;
  // The outcome is judged by outSize alone, which stays 0 if nothing is written to it. The upper
  // limit also leaves room for the zero that ends ASCII text.
  if (outSize <= 0 || static_cast<size_t>(outSize) > limit) return FrameStatus::kReaderGone;
  size_t count = static_cast<size_t>(outSize);
  if (ascii_) {
    out[count] = 0;
    // A letter of the reader's own stands alone; anything else is hex digits, two a byte.
    if (count == 1) {
      answer[0] = out[0];
      *answerSize = 1;
      return FrameStatus::kNoAnswer;
    }
    // An odd last digit is dropped: 5 digits give 2 bytes.
    count /= 2;
    if (count > kMaxFrame + 1) return FrameStatus::kNoAnswer;
    for (size_t i = 0; i < count; ++i) {
      answer[i] = rdr::HexPairToByte(reinterpret_cast<const char*>(out + 2 * i));
    }
  } else {
    if (count > kMaxFrame + 1) return FrameStatus::kNoAnswer;
    std::memcpy(answer, out, count);
  }
  *answerSize = count;
  // The bytes 00 A2 are an answer, and Exchange passes on A2 alone. A single byte is not one,
  // which gives a reader's letter the same result in binary as in ASCII.
  return count >= 2 && answer[0] == kCardAnswered ? FrameStatus::kAnswer : FrameStatus::kNoAnswer;
}

FrameStatus ReaderLink::Exchange(const uint8_t* frame, size_t size, uint8_t* answer,
                                 size_t* answerSize, int32_t timeoutMs) {
  // One byte more than a frame, for the reader's leading byte; the caller's buffer needs room for
  // kMaxFrame only.
  uint8_t reply[kMaxFrame + 1];
  size_t replySize = 0;
  const FrameStatus status = Keyword("iso apdu", frame, size, reply, &replySize, timeoutMs);
  *answerSize = 0;
  if (status != FrameStatus::kAnswer) return status;
  *answerSize = replySize - 1;
  std::memcpy(answer, reply + 1, *answerSize);
  return status;
}

}  // namespace rdrpcsc
