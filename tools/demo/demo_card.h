// DESFire operations as the demo runs them: binary protocol, count-prefixed input and result,
// and the result told in words.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "rdr/rdr.h"

namespace rdrtool::demo {

using Bytes = std::vector<uint8_t>;

// The bytes of `text` (without its terminating zero).
Bytes BytesOf(const std::string& text);
Bytes operator+(Bytes front, const Bytes& back);
// A size, offset or count as the card takes it: three bytes, low first.
Bytes Le3(uint32_t value);
// A value as the card takes it: four bytes, low first.
Bytes Le4(int32_t value);
int32_t FromLe4(const uint8_t* bytes);

// One RDR_DESFire operation; the result after its count byte.
Bytes Desfire(RDR_READER reader, int32_t operation, const Bytes& input = {});
// The card accepted: the result begins with the status 0x00.
bool Accepted(const Bytes& result);
// "ok", or what went wrong ("card status AE", "no answer from the reader", ...).
std::string Outcome(const Bytes& result);

// Runs an operation, prints it as a row (`detail` after "ok" on success) and tells whether the
// card accepted it.
bool Step(RDR_READER reader, const std::string& action, int32_t operation, const Bytes& input = {},
          const std::string& detail = "");

// Sets the library's current file: number, communication setting (0 plain, 1 MACed,
// 3 enciphered) and access rights as the card stores them.
bool UseFile(RDR_READER reader, uint8_t fileNo, uint8_t comm, uint16_t rights);

}  // namespace rdrtool::demo
