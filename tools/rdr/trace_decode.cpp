/*
 * Turns trace text into TraceFrame records and renders one record as a text line or as JSON.
 * DecodeTrace cuts the trace at its markers with SplitEntries and then takes one of three ways:
 * sent ascii text is kept as characters, received ascii is read as hex digits, and binary traffic
 * is read as hex and searched for frames by SplitFrames. Binary bytes outside a frame become
 * unframed records instead of being dropped. Describe and ToJson look at `framed` to choose which
 * fields to show.
 */
#include "trace_decode.h"

#include <cstdio>

namespace rdrtool {

namespace {

// `text` holds neither the marker nor a closing "&". Empty text with `overflow` set makes
// DecodeTrace emit a record that only reports the loss.
struct Entry {
  bool sent;
  std::string text;
  bool overflow;
};

// The text between markers; "&" may stand anywhere an entry or byte did not fit.
std::vector<Entry> SplitEntries(const std::string& trace) {
  std::vector<Entry> entries;
  size_t at = 0;
  while (at < trace.size()) {
    const bool sent = trace.compare(at, 2, ">>") == 0;
    const bool received = trace.compare(at, 2, "<<") == 0;
    // Reached only ahead of the first marker, because the scan below runs up to the next marker or
    // the end. Text here is dropped unless an "&" has already made an entry to hold it.
    if (!sent && !received) {
      if (trace[at] == '&') {
        entries.push_back({false, "", true});
      } else if (!entries.empty()) {
        entries.back().text += trace[at];
      }
      ++at;
      continue;
    }
    at += 2;
    size_t end = at;
    while (end < trace.size() && trace.compare(end, 2, ">>") != 0 &&
           trace.compare(end, 2, "<<") != 0) {
      ++end;
    }
    std::string text = trace.substr(at, end - at);
    bool overflow = false;
    // Only a closing "&" is taken off. One inside the text stays there, and HexBytes passes over
    // it as a non-digit.
    if (!text.empty() && text.back() == '&') {
      text.pop_back();
      overflow = true;
    }
    entries.push_back({sent, text, overflow});
    at = end;
  }
  return entries;
}

Bytes HexBytes(const std::string& text) {
  Bytes bytes;
  unsigned value = 0;
  int digits = 0;
  for (char c : text) {
    int nibble = -1;
    if (c >= '0' && c <= '9') nibble = c - '0';
    if (c >= 'A' && c <= 'F') nibble = c - 'A' + 10;
    if (c >= 'a' && c <= 'f') nibble = c - 'a' + 10;
    // A separator after a single digit discards that digit: "4 1B" yields only 1B. `value` may
    // keep the old digit, but the cast to eight bits cuts it off (0x41B becomes 0x1B).
    if (nibble < 0) {
      digits = 0;
      continue;
    }
    value = value << 4 | static_cast<unsigned>(nibble);
    if (++digits == 2) {
      bytes.push_back(static_cast<uint8_t>(value));
      value = 0;
      digits = 0;
    }
  }
  return bytes;
}

// Binary frames out of a byte stream; what is not a frame comes out as unframed bytes.
void SplitFrames(const Bytes& stream, bool sent, bool flagByte, std::vector<TraceFrame>& out) {
  size_t at = 0;
  Bytes stray;
  // Called before each frame and once at the end, so stray bytes come out in wire order, joined
  // into one record per gap.
  auto flushStray = [&] {
    if (stray.empty()) return;
    TraceFrame frame;
    frame.sent = sent;
    frame.bytes = stray;
    out.push_back(frame);
    stray.clear();
  };
  while (at < stream.size()) {
    const uint8_t stx = stream[at];
    // The length is the third byte, so a start byte with fewer than two bytes after it cannot be
    // judged and counts as stray.
    if ((stx != 0x02 && stx != 0x82) || at + 3 > stream.size()) {
      stray.push_back(stream[at++]);
      continue;
    }
    // A length byte of 0 means 256, and start byte 0x82 adds another 256, so lengths run from 1 to
    // 512.
    size_t length = stream[at + 2] == 0 ? 256 : stream[at + 2];
    if (stx == 0x82) length += 256;
    // The five extra bytes are start, address, length, check and end. For 02 00 02 41 42 01 03 the
    // length is 2, the total 7, and the end byte sits at index 6.
    const size_t total = length + 5;
    // Only one byte is given up, so a real frame that begins inside a false candidate is still
    // found.
    if (at + total > stream.size() || stream[at + total - 1] != 0x03) {
      stray.push_back(stream[at++]);
      continue;
    }
    flushStray();
    TraceFrame frame;
    frame.sent = sent;
    frame.framed = true;
    frame.bytes.assign(stream.begin() + static_cast<long>(at),
                       stream.begin() + static_cast<long>(at + total));
    frame.address = stream[at + 1];
    // The check is the XOR of address, length and data, without the start byte; in the example
    // above 00^02^41^42 gives 01. A mismatch is recorded in `checkOk` but the frame is kept.
    uint8_t bcc = frame.address;
    for (size_t i = at + 2; i < at + 3 + length; ++i) bcc ^= stream[i];
    frame.checkOk = bcc == stream[at + 3 + length];
    size_t payloadStart = at + 3;
    // The flag byte counts towards the length and the check but is left out of the payload: the
    // same example, received with flags on, gives flag 41 and payload 42.
    if (!sent && flagByte && length > 0) {
      frame.flag = stream[payloadStart++];
    }
    frame.payload.assign(stream.begin() + static_cast<long>(payloadStart),
                         stream.begin() + static_cast<long>(at + 3 + length));
    out.push_back(frame);
    at += total;
  }
  flushStray();
}

std::string Quoted(const Bytes& bytes) {
  std::string text = "\"";
  char escaped[8];
  for (uint8_t byte : bytes) {
    if (byte == '\r') {
      text += "\\r";
    } else if (byte == '\n') {
      text += "\\n";
    } else if (byte == '"' || byte == '\\') {
      text += '\\';
      text += static_cast<char>(byte);
    } else if (byte < 0x20 || byte > 0x7E) {
      std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
      text += escaped;
    } else {
      text += static_cast<char>(byte);
    }
  }
  return text + "\"";
}

}  // namespace

std::vector<TraceFrame> DecodeTrace(const std::string& trace, bool binary, bool flagByte) {
  std::vector<TraceFrame> frames;
  const std::vector<Entry> entries = SplitEntries(trace);
  for (size_t i = 0; i < entries.size(); ++i) {
    const Entry& entry = entries[i];
    if (entry.text.empty() && entry.overflow) {
      TraceFrame full;
      full.overflow = true;
      frames.push_back(full);
      continue;
    }
    if (!binary && entry.sent) {
      // The ascii command as it was written.
      TraceFrame frame;
      frame.sent = true;
      frame.bytes.assign(entry.text.begin(), entry.text.end());
      frame.payload = frame.bytes;
      frame.overflow = entry.overflow;
      frames.push_back(frame);
      continue;
    }
    if (!binary) {
      TraceFrame frame;
      frame.bytes = HexBytes(entry.text);
      frame.payload = frame.bytes;
      // Only the payload loses its line end; `bytes` keeps it, so the hex output still shows what
      // arrived.
      while (!frame.payload.empty() &&
             (frame.payload.back() == '\r' || frame.payload.back() == '\n')) {
        frame.payload.pop_back();
      }
      frame.overflow = entry.overflow;
      frames.push_back(frame);
      continue;
    }
    // Binary: receives that followed each other may have split one frame between them.
    Bytes stream = HexBytes(entry.text);
    bool overflow = entry.overflow;
    // Joining stops at a sent entry, and at an empty one so that a lone overflow gets its own
    // record. Advancing `i` here keeps the joined entries from being decoded twice.
    while (!entry.sent && i + 1 < entries.size() && !entries[i + 1].sent &&
           !entries[i + 1].text.empty()) {
      const Bytes more = HexBytes(entries[++i].text);
      stream.insert(stream.end(), more.begin(), more.end());
      overflow = overflow || entries[i].overflow;
    }
    SplitFrames(stream, entry.sent, flagByte, frames);
    // Joining loses the place where the trace filled up, so the last record carries the mark for
    // the whole run.
    if (overflow && !frames.empty()) frames.back().overflow = true;
  }
  return frames;
}

std::string Describe(const TraceFrame& frame) {
  if (frame.bytes.empty() && frame.overflow) return "   (the trace was full: traffic lost)";
  std::string line = frame.sent ? "-> " : "<- ";
  if (!frame.framed) {
    // Ascii traffic, or binary bytes that are no frame.
    line += Quoted(frame.payload.empty() ? frame.bytes : frame.payload);
    if (!frame.payload.empty() || frame.bytes.empty()) {
      line += "  [" + ToHex(frame.bytes, true) + "]";
    }
  } else {
    char head[64];
    std::snprintf(head, sizeof head, "%s %02X, %zu byte%s", frame.sent ? "to station" : "from",
                  frame.address, frame.payload.size(), frame.payload.size() == 1 ? "" : "s");
    line += head;
    if (frame.flag) {
      std::snprintf(head, sizeof head, ", flag %02X", *frame.flag);
      line += head;
    }
    if (!frame.payload.empty()) line += ": " + ToHex(frame.payload, true);
    if (auto text = Printable(frame.payload)) line += "  " + Quoted(frame.payload);
    line += frame.checkOk ? "  (check ok)" : "  (CHECK BYTE WRONG)";
  }
  if (frame.overflow) line += "  (the trace was full after this)";
  return line;
}

Json ToJson(const TraceFrame& frame) {
  Json json = Json::Object();
  json.Set("direction", frame.sent ? "sent" : "received");
  json.Set("bytes", ToHex(frame.bytes));
  if (frame.framed) {
    json.Set("address", static_cast<unsigned>(frame.address));
    if (frame.flag) json.Set("flag", static_cast<unsigned>(*frame.flag));
    json.Set("payload", ToHex(frame.payload));
    json.Set("check_ok", frame.checkOk);
  } else if (!frame.payload.empty()) {
    // Stray binary bytes have no payload, so they appear under "bytes" alone; "text" is for ascii
    // traffic.
    json.Set("text", std::string(frame.payload.begin(), frame.payload.end()));
  }
  if (frame.overflow) json.Set("overflow", true);
  return json;
}

}  // namespace rdrtool
