/*
 * Shapes a handler's result into a Reply of one unit and turns a command's data back into bytes,
 * each by the protocol in the reader's settings. An ascii unit already carries its CR LF, while a
 * binary unit is the bare payload that QueueReply later puts into a frame.
 */
#include "reply_format.h"

#include "command_table.h"
#include "hex.h"

namespace rdrsim {

namespace {

bool Ascii(const ReaderState& reader) {
  return reader.settings.protocol == Protocol::kAscii;
}

Bytes Line(std::string_view text) {
  Bytes line(text.begin(), text.end());
  line.push_back('\r');
  line.push_back('\n');
  return line;
}

}  // namespace

Reply OkReply(const ReaderState& reader) {
  if (Ascii(reader)) return {{Line("OK")}};
  return {{Bytes{0x00}}};
}

Reply LetterReply(const ReaderState& reader, char letter) {
  return TextReply(reader, std::string_view(&letter, 1));
}

Reply DataReply(const ReaderState& reader, const Bytes& bytes) {
  if (!Ascii(reader)) return {{bytes}};
  std::string text;
  for (uint8_t byte : bytes) text += HexByte(byte);
  return {{Line(text)}};
}

Reply TextReply(const ReaderState& reader, std::string_view text) {
  if (Ascii(reader)) return {{Line(text)}};
  return {{Bytes(text.begin(), text.end())}};
}

std::optional<Bytes> DataBytes(const ReaderState& reader, const Bytes& data) {
  if (!Ascii(reader)) return data;
  // An odd count of digits fails before any pair is parsed. Ascii "0A1F" gives 0x0A, 0x1F, and
  // empty data gives an empty vector, not nullopt.
  if (data.size() % 2 != 0) return std::nullopt;
  const std::string_view text = AsText(data);
  Bytes bytes;
  for (size_t i = 0; i < text.size(); i += 2) {
    const std::optional<uint8_t> byte = ParseHexByte(text.substr(i, 2));
    if (!byte) return std::nullopt;
    bytes.push_back(*byte);
  }
  return bytes;
}

std::optional<Bytes> DataBytes(const ReaderState& reader, const Bytes& data, size_t size) {
  std::optional<Bytes> bytes = DataBytes(reader, data);
  // Counts decoded bytes: size 2 takes four hex digits in ascii, two bytes in binary.
  if (!bytes || bytes->size() != size) return std::nullopt;
  return bytes;
}

}  // namespace rdrsim
