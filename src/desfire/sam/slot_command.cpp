/*
 * Puts a four-byte header before the bytes for the SAM, sends both through the reader as
 * hexadecimal text or raw binary, and turns the reply back into bytes. SendSamSlotCommand resets
 * the caller's answer, the reader fills its raw buffer, and Decode derives the other fields from
 * that. The channel's protocol decides the form in both directions.
 */
#include "desfire/sam/slot_command.h"

#include <cstring>

#include "comm/hex.h"
#include "crypto/secure_wipe.h"
#include "platform/length.h"
#include "reader/send_receive.h"

namespace rdr {

namespace {

constexpr char kSamCommand[] = "e";
constexpr size_t kHeaderSize = 4;
constexpr size_t kWireMax = kHeaderSize + kSlotBytesMax;
static_assert(kWireMax <= 255, "the binary count byte");

void Decode(bool ascii, int32_t received, SamSlotAnswer* answer) {
  if (ascii) {
    // Text() is read up to its zero, so the last byte is forced to one; `received` plays no part
    // in ascii.
    answer->raw[kAnswerBufferSize - 1] = 0;
    const size_t length = strnlen(answer->Text(), kLineMax);
    // Set before the hexadecimal check: a reply of one letter is malformed with count 0, yet still
    // counts as an answer.
    answer->rawLength = length;
    answer->malformed = !IsHexPairs(answer->Text(), length);
    if (answer->malformed) return;
    HexPairsToBytes(answer->Text(), length / 2, answer->bytes);
    answer->count = length / 2;
    return;
  }
  size_t length = SizeFrom(received);
  if (length > kMaxBinaryPayload) length = kMaxBinaryPayload;
  answer->rawLength = length;
  if (length > 0) std::memcpy(answer->bytes, answer->raw, length);
  answer->count = length;
}

}  // namespace

SamSlotAnswer::~SamSlotAnswer() {
  SecureWipe(raw, sizeof raw);
  SecureWipe(bytes, sizeof bytes);
}

void EncodeHex(const uint8_t* bytes, size_t count, char* text) {
  BytesToHex(bytes, count, text);
  text[2 * count] = 0;
}

bool SendSamSlotCommand(DesfireCall& call, SamSlotCommand command, const uint8_t* bytes,
                        size_t count, SamSlotAnswer* answer) {
  // Reset before the length check, so a reused answer reads as empty even when nothing is sent.
  answer->raw[0] = 0;
  answer->rawLength = 0;
  answer->count = 0;
  answer->malformed = false;
  if (count > kSlotBytesMax) return false;

  // The APDU inside may carry a key or plaintext: wiped however the exchange ends.
  uint8_t wire[kWireMax];
  char text[2 * kWireMax + 1];
  WipeOnExit wipeWire(wire, sizeof wire);
  WipeOnExit wipeText(text, sizeof text);
  // Counts the SAM's bytes without the header: for 5 bytes this is 5, while length is 9 and the
  // text has 18 characters.
  wire[0] = static_cast<uint8_t>(count);
  wire[1] = command.control;
  wire[2] = command.timeout;
  wire[3] = command.speed;
  if (count > 0) std::memcpy(wire + kHeaderSize, bytes, count);
  const size_t length = kHeaderSize + count;

  int32_t received = 0;
  if (call.ascii) {
    EncodeHex(wire, length, text);
    SendGetExplicit(call.reader, kSamCommand, reinterpret_cast<const uint8_t*>(text),
                    Int32From(2 * length), answer->raw, &received, nullptr);
  } else {
    // Binary answers are taken with their real length, which a count byte could not carry
    // past 255.
    SendGetExplicit(call.reader, kSamCommand, wire, Int32From(length), answer->raw, &received,
                    nullptr);
  }
  Decode(call.ascii, received, answer);
  return answer->rawLength > 0;
}

}  // namespace rdr
