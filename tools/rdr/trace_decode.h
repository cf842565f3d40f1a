// The library's trace text (">>" sent, "<<" received, "&" overflow) decoded frame by frame.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "hex.h"
#include "json.h"

namespace rdrtool {

struct TraceFrame {
  bool sent = false;
  Bytes bytes;                  // as on the wire
  bool framed = false;          // binary: a whole frame with start and end byte
  uint8_t address = 0;          // binary: station (sent) or 0x00 (received)
  std::optional<uint8_t> flag;  // binary: the flag byte of an answer
  Bytes payload;                // binary: the payload; ascii: the text without CR LF
  bool checkOk = false;         // binary: the check byte matched
  bool overflow = false;        // the trace was full here
};

// `flagByte`: the reader's answers carry a flag byte after the length.
std::vector<TraceFrame> DecodeTrace(const std::string& trace, bool binary, bool flagByte);
std::string Describe(const TraceFrame& frame);
Json ToJson(const TraceFrame& frame);

}  // namespace rdrtool
