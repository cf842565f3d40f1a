/*
 * Reads the host's ascii or binary buffer into bytes and writes results back in the same form.
 * ReadInput runs first, since operations check inputCount. WriteStatus asks StatusFits before
 * touching the output, so a result goes out whole or as one letter.
 */
#include "desfire/desfire_call.h"

#include <cstring>

#include "comm/hex.h"

namespace rdr {

namespace {

constexpr uint8_t kErrorMark = RDR_RESULT_CARD_ERROR;

}  // namespace

void ReadInput(DesfireCall& call) {
  call.inputCount = 0;
  if (call.in == nullptr) return;
  if (!call.ascii) {
    call.inputCount = call.in[0];
    std::memcpy(call.input, call.in + 1, call.in[0]);
    return;
  }
  const char* text = reinterpret_cast<const char*>(call.in);
  // Looking one character past the limit detects an overlong text without scanning further.
  const size_t length = strnlen(text, kInputMaxChars + 1);
  if (length > kInputMaxChars || !IsHexPairs(text, length)) {
    call.inputCount = std::nullopt;
    return;
  }
  HexPairsToBytes(text, length / 2, call.input);
  call.inputCount = length / 2;
}

void WriteLetter(DesfireCall& call, char letter) {
  if (call.ascii) {
    call.out[0] = static_cast<uint8_t>(letter);
    call.out[1] = 0;
  } else {
    call.out[0] = 1;
    call.out[1] = static_cast<uint8_t>(letter);
  }
}

bool StatusFits(const DesfireCall& call, uint8_t status, size_t count) {
  // In ascii 511 data bytes fit with status 0 (2 + 1022 = 1024) and 510 otherwise; in binary 254
  // and 253.
  const size_t mark = status != 0 ? 1 : 0;
  return call.ascii ? mark + 2 + 2 * count <= kResultMaxChars : mark + 1 + count <= kResultMaxCount;
}

void WriteStatus(DesfireCall& call, uint8_t status, const uint8_t* data, size_t count) {
  if (!StatusFits(call, status, count)) {
    WriteLetter(call, RDR_RESULT_WRONG_FORM);
    return;
  }
  size_t pos = 0;
  if (call.ascii) {
    char* text = reinterpret_cast<char*>(call.out);
    if (status != 0) text[pos++] = static_cast<char>(kErrorMark);
    ByteToHex(status, text + pos);
    pos += 2;
    BytesToHex(data, count, text + pos);
    pos += 2 * count;
    text[pos] = 0;
    return;
  }
  pos = 1;
  if (status != 0) call.out[pos++] = kErrorMark;
  call.out[pos++] = status;
  if (count > 0) std::memcpy(call.out + pos, data, count);
  // The count leaves itself out: status 0 with 4 data bytes has pos 2, giving 5.
  call.out[0] = static_cast<uint8_t>(pos - 1 + count);
}

bool ResultEmpty(const DesfireCall& call) {
  return call.out[0] == 0;
}

}  // namespace rdr
