/*
 * Runs DESFire operations in the library's count-prefixed form and tells their results in words.
 * Callers join the input from the byte helpers; Step hands it to Desfire, which adds the count,
 * and prints what Outcome makes of the answer. A result begins with 00 on success and with a
 * letter otherwise, and an empty one counts as a failure. The library works on one current file,
 * so UseFile comes before the operations on a file.
 */
#include "demo_card.h"

#include <algorithm>
#include <cstdio>

#include "demo_output.h"

namespace rdrtool::demo {

namespace {

constexpr size_t kInputSize = 256;   // count byte and up to 255 bytes
constexpr size_t kResultSize = 513;  // a binary answer with its count

std::string LetterMeaning(uint8_t letter) {
  switch (letter) {
    case RDR_RESULT_INVALID_INPUT:
      return "refused: unknown operation or wrong input";
    case RDR_RESULT_NO_ANSWER:
      return "no answer from the reader";
    case RDR_RESULT_WRONG_FORM:
      return "answer of the wrong form";
    case RDR_RESULT_CHECK_FAILED:
      return "MAC or CRC check failed";
    case RDR_RESULT_OUT_OF_RANGE:
      return "length out of range";
    case RDR_RESULT_NO_PROOF:
      return "the key was not proven";
    case RDR_RESULT_NO_SAM_SESSION:
      return "needs a SAM mode";
    default: {
      char text[32];
      std::snprintf(text, sizeof text, "unexpected answer %02X", letter);
      return text;
    }
  }
}

}  // namespace

Bytes BytesOf(const std::string& text) {
  return Bytes(text.begin(), text.end());
}

// `front` is taken by value and returned, so a chain such as Le3(0) + Le3(28) moves one growing
// vector along.
Bytes operator+(Bytes front, const Bytes& back) {
  front.insert(front.end(), back.begin(), back.end());
  return front;
}

// 28 becomes 1C 00 00. Bits above the lowest 24 are dropped.
Bytes Le3(uint32_t value) {
  return {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
          static_cast<uint8_t>(value >> 16)};
}

// The shifts work on the unsigned form, so a negative value gives its two's complement: -1 becomes
// FF FF FF FF.
Bytes Le4(int32_t value) {
  const auto u = static_cast<uint32_t>(value);
  return {static_cast<uint8_t>(u), static_cast<uint8_t>(u >> 8), static_cast<uint8_t>(u >> 16),
          static_cast<uint8_t>(u >> 24)};
}

int32_t FromLe4(const uint8_t* bytes) {
  // The top byte is cast before its shift, because 80 or more shifted by 24 does not fit an int.
  // 73 00 00 00 gives 115.
  const uint32_t u =
      bytes[0] | bytes[1] << 8 | bytes[2] << 16 | static_cast<uint32_t>(bytes[3]) << 24;
  return static_cast<int32_t>(u);
}

Bytes Desfire(RDR_READER reader, int32_t operation, const Bytes& input) {
  // The library may rewrite the input (SAM forms), so it gets a copy.
  uint8_t in[kInputSize] = {};
  const size_t count = std::min(input.size(), kInputSize - 1);
  in[0] = static_cast<uint8_t>(count);
  std::copy_n(input.begin(), count, in + 1);
  // Zeroed, so that a call which writes nothing leaves count 0 and thus an empty result.
  uint8_t out[kResultSize] = {};
  RDR_DESFire(reader, operation, in, out);
  return Bytes(out + 1, out + 1 + out[0]);
}

bool Accepted(const Bytes& result) {
  return !result.empty() && result[0] == 0x00;
}

std::string Outcome(const Bytes& result) {
  if (result.empty()) return "no result";
  if (result[0] == 0x00) return "ok";
  char text[48];
  // The size is tested before the status is read. A card error without its status byte falls
  // through to LetterMeaning and comes out as an unexpected answer.
  if (result[0] == RDR_RESULT_CARD_ERROR && result.size() >= 2) {
    std::snprintf(text, sizeof text, "card status %02X", result[1]);
    return text;
  }
  if (result[0] == RDR_RESULT_SAM_ERROR && result.size() == 3) {
    std::snprintf(text, sizeof text, "SAM status %02X%02X", result[1], result[2]);
    return text;
  }
  return LetterMeaning(result[0]);
}

bool Step(RDR_READER reader, const std::string& action, int32_t operation, const Bytes& input,
          const std::string& detail) {
  const Bytes result = Desfire(reader, operation, input);
  const bool accepted = Accepted(result);
  // `detail` describes success and must not appear after a failure. Without one, Outcome supplies
  // the plain "ok".
  Row(action, accepted && !detail.empty() ? "ok, " + detail : Outcome(result));
  return accepted;
}

bool UseFile(RDR_READER reader, uint8_t fileNo, uint8_t comm, uint16_t rights) {
  // The rights go low byte first: E100 becomes 00 E1.
  return Accepted(Desfire(
      reader, 32, {fileNo, comm, static_cast<uint8_t>(rights), static_cast<uint8_t>(rights >> 8)}));
}

}  // namespace rdrtool::demo
