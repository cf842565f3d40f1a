/*
 * Stands in for a reader in the tests. Sending a command records it and at once picks the reply,
 * from the script first and from the card callback once the script is empty; receiving then hands
 * that reply over in the form the channel's protocol expects. With neither source the reader stays
 * silent, which callers see as length 0. A send must come before each receive, since one reply is
 * held at a time.
 */
#include "fake_reader.h"

#include <cstring>

namespace rdr::test {

namespace {

uint8_t Nibble(char c) {
  return static_cast<uint8_t>(c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10);
}

}  // namespace

// A last digit without a partner is dropped. Spaces may stand between pairs but not inside one.
Bytes HexBytes(const std::string& hex) {
  Bytes bytes;
  for (size_t i = 0; i + 1 < hex.size();) {
    if (hex[i] == ' ') {
      ++i;
      continue;
    }
    bytes.push_back(static_cast<uint8_t>((Nibble(hex[i]) << 4) | Nibble(hex[i + 1])));
    i += 2;
  }
  return bytes;
}

std::string HexText(const Bytes& bytes) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string text;
  for (uint8_t b : bytes) {
    text += kDigits[b >> 4];
    text += kDigits[b & 0xF];
  }
  return text;
}

Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

Reply CardReply(uint8_t status, const Bytes& data) {
  Reply reply;
  // The 00 is a placeholder for the PCB, filled in when the frame to be answered is known.
  reply.bytes = Concat({{0x01, 0x00, status}, data});
  reply.mirrorPcb = true;
  return reply;
}

Reply ReaderLetter(char letter) {
  Reply reply;
  reply.bytes = {static_cast<uint8_t>(letter)};
  // Without the raw text, ASCII would carry the letter as two hexadecimal digits, 'N' as "4E".
  reply.rawText = std::string(1, letter);
  return reply;
}

Reply RawReply(const Bytes& bytes) {
  Reply reply;
  reply.bytes = bytes;
  return reply;
}

FakeReader::FakeReader(uint8_t protocol) : CReaderClass(kTypeUnknown) {
  // The base class now points into this very object, so a copy would still use the first one's
  // channel.
  comm = &channel;
  channel.commProtocol = protocol;
}

void FakeReader::TranslateCommand(char*, uint8_t*, int32_t*) {}
void FakeReader::ApplyConfig(const ReaderConfig*) {}
void FakeReader::LoadConfig() {}

int32_t FakeReader::SendCommand(const char* command, const uint8_t* data, int32_t length) {
  SentCommand entry;
  entry.command = command;
  entry.traceState = channel.debugOutputState;
  entry.contRcv = channel.contRcv;
  if (channel.commProtocol == RDR_PROTOCOL_ASCII) {
    entry.text.assign(reinterpret_cast<const char*>(data), static_cast<size_t>(length));
    entry.bytes = HexBytes(entry.text);
  } else {
    entry.bytes.assign(data, data + length);
  }
  // As the channel would, so that a test sees whether anything reached the trace.
  channel.TraceSent(data, static_cast<size_t>(length));
  // Recorded before the card callback runs, because a callback may look at sent.back() to see
  // which command it is answering.
  sent.push_back(entry);

  hasPending_ = true;
  if (!script.empty()) {
    pending_ = script.front();
    script.pop_front();
  } else if (card) {
    pending_ = card(entry.bytes);
  } else {
    hasPending_ = false;
  }
  if (hasPending_ && pending_.mirrorPcb && pending_.bytes.size() > 1 && entry.bytes.size() > 2) {
    pending_.bytes[1] = entry.bytes[2];
  }
  return length;
}

void FakeReader::ReceiveData(uint8_t* buffer, int32_t* length) {
  *length = 0;
  if (!hasPending_) {
    if (channel.commProtocol == RDR_PROTOCOL_ASCII) buffer[0] = 0;
    return;
  }
  // Cleared so that a second receive without a new send gets nothing.
  hasPending_ = false;
  if (channel.commProtocol == RDR_PROTOCOL_ASCII) {
    const std::string text = pending_.rawText.empty() ? HexText(pending_.bytes) : pending_.rawText;
    const size_t size = text.size() < kLineMax ? text.size() : kLineMax;
    std::memcpy(buffer, text.data(), size);
    // The terminator comes after up to kLineMax characters, so the buffer needs one byte more.
    buffer[size] = 0;
    *length = static_cast<int32_t>(size);
  } else {
    const size_t size =
        pending_.bytes.size() < kMaxBinaryPayload ? pending_.bytes.size() : kMaxBinaryPayload;
    if (size > 0) std::memcpy(buffer, pending_.bytes.data(), size);
    *length = static_cast<int32_t>(size);
  }
  channel.TraceReceived(buffer, static_cast<size_t>(*length));
}

void FakeReader::ReceiveDataTimeout(uint8_t* buffer, int32_t* length, int32_t) {
  ReceiveData(buffer, length);
}

}  // namespace rdr::test
