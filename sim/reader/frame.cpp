/*
 * Wraps a payload into an answer frame, and cuts the host's byte stream back into frames. Push
 * only appends to the buffer and Next consumes it from the front, one frame per call, so a caller
 * repeats Next until it returns nothing. Rejected input is given up one byte at a time, which lets
 * a real frame that starts inside a false one still be found.
 */
#include "frame.h"

#include <algorithm>

namespace rdrsim {

namespace {

constexpr size_t kHeaderSize = 3;   // STX ADDR LEN
constexpr size_t kTrailerSize = 2;  // BCC ETX

bool IsStart(uint8_t byte) {
  return byte == kStx || byte == kStxLong;
}

}  // namespace

Bytes BuildAnswerFrame(const Bytes& payload, std::optional<uint8_t> flag) {
  const size_t count = payload.size() + (flag ? 1 : 0);
  if (count == 0 || count > kMaxFramePayload) return {};
  Bytes frame;
  frame.reserve(count + kHeaderSize + kTrailerSize);
  frame.push_back(count > 256 ? kStxLong : kStx);
  frame.push_back(0x00);
  // The start byte carries what LEN loses: 300 bytes go out as 0x82 with LEN 44, 256 bytes as 0x02
  // with LEN 0.
  frame.push_back(static_cast<uint8_t>(count & 0xFF));
  if (flag) frame.push_back(*flag);
  frame.insert(frame.end(), payload.begin(), payload.end());
  uint8_t bcc = 0;
  for (size_t i = 1; i < frame.size(); ++i) bcc ^= frame[i];
  frame.push_back(bcc);
  frame.push_back(kEtx);
  return frame;
}

void FrameAssembler::Push(const uint8_t* bytes, size_t count) {
  buffer_.insert(buffer_.end(), bytes, bytes + count);
}

std::optional<HostFrame> FrameAssembler::Next(bool quiet) {
  while (!buffer_.empty()) {
    const auto start = std::find_if(buffer_.begin(), buffer_.end(), IsStart);
    buffer_.erase(buffer_.begin(), start);
    size_t total = 0;
    size_t count = 0;
    if (buffer_.size() >= kHeaderSize) {
      const uint8_t len = buffer_[2];
      count = (len == 0 ? 256 : len) + (buffer_[0] == kStxLong ? 256 : 0);
      total = kHeaderSize + count + kTrailerSize;
    }
    // total stays 0 until LEN has arrived. An emptied buffer has to return here even when quiet,
    // as there is no start byte left to erase.
    if (total == 0 || buffer_.size() < total) {
      if (!quiet || buffer_.empty()) return std::nullopt;
      buffer_.erase(buffer_.begin());
      continue;
    }
    uint8_t bcc = 0;
    for (size_t i = 1; i < kHeaderSize + count; ++i) bcc ^= buffer_[i];
    if (buffer_[total - 2] != bcc || buffer_[total - 1] != kEtx) {
      buffer_.erase(buffer_.begin());
      continue;
    }
    HostFrame frame;
    frame.address = buffer_[1];
    frame.payload.assign(buffer_.begin() + kHeaderSize, buffer_.begin() + kHeaderSize + count);
    buffer_.erase(buffer_.begin(), buffer_.begin() + total);
    return frame;
  }
  return std::nullopt;
}

}  // namespace rdrsim
