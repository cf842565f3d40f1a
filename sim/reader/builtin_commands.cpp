#include "builtin_commands.h"

#include "hex.h"

namespace rdrsim {

namespace {

Bytes Line(std::string_view text) {
  Bytes line(text.begin(), text.end());
  line.push_back('\r');
  line.push_back('\n');
  return line;
}

bool Ascii(const ReaderState& reader) {
  return reader.settings.protocol == Protocol::kAscii;
}

Reply Version(ReaderState& reader, const Bytes&) {
  const std::string& version = reader.settings.version;
  if (Ascii(reader)) return {{Line(version)}};
  return {{Bytes(version.begin(), version.end())}};
}

// A reset ends any continuous read and restarts the reader at its registered settings; the
// reader does not answer it.
Reply Reset(ReaderState& reader, const Bytes&) {
  reader.stream.active = false;
  reader.applyRegisters = true;
  return {};
}

Reply ReadUserport(ReaderState& reader, const Bytes&) {
  const ReaderSettings& settings = reader.settings;
  if (!settings.answersProbes) return {};
  if (Ascii(reader)) return {{Line(settings.userportText)}};
  return {{settings.userportBytes}};
}

Reply Detect(ReaderState& reader, const Bytes&) {
  const ReaderSettings& settings = reader.settings;
  if (!settings.answersProbes) return {};
  if (Ascii(reader)) return {{Line(HexByte(settings.detectByte))}};
  if (settings.detectTwoFrames) return {{Bytes{0x00}, Bytes{settings.detectByte}}};
  return {{Bytes{settings.detectByte}}};
}

// In the ascii protocol "." stops a continuous read. The firmware does not know it as a
// command and says so, which is the acknowledgement the host waits for.
Reply StopStream(ReaderState& reader, const Bytes&) {
  if (Ascii(reader)) reader.stream.active = false;
  return UnknownCommandReply(reader.settings.protocol);
}

}  // namespace

CommandTable BuiltinCommands() {
  CommandTable table;
  table.Add({"v", {}, Version});
  table.Add({"x", {}, Reset});
  table.Add({"pr", {}, ReadUserport});
  table.Add({"g", {}, Detect});
  table.Add({".", {}, StopStream});
  return table;
}

Reply UnknownCommandReply(Protocol protocol) {
  if (protocol == Protocol::kAscii) return {{Line("?")}};
  return {{Bytes{'?'}}};
}

}  // namespace rdrsim
