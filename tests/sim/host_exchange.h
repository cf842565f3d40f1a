// Commands and answers as a host writes and reads them, in either protocol.
#pragma once

#include <string>

#include "host_line.h"

namespace simtest {

Bytes FromHex(const std::string& hex);
std::string ToHex(const Bytes& bytes);

// A command with its data given in hex digits and then `tail` as it is (e.g. a CR): ascii the
// text, the digits and the tail, binary a frame to `station` with their bytes.
Bytes Command(rdrsim::Protocol protocol, const std::string& text, const std::string& hex = "",
              const std::string& tail = "", uint8_t station = 0xFF);

// One answer: ascii a line without its CR LF, binary a frame's payload (after the flag byte
// when `flagByte`). Empty when none comes in time.
Bytes ReadAnswer(HostLine& host, rdrsim::Protocol protocol, bool flagByte = false,
                 int timeoutMs = kAnswerMs);

}  // namespace simtest
