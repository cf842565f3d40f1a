// The reader's SAM slot command "e" and its answer.
//
//   n | control | time-out | speed | n bytes for the SAM
//   ascii: every byte as two upper-case hexadecimal digits; binary: the bytes (count n + 4)
//
// The reader answers with what the SAM sent (its ATR after an activation, a T=1 block after
// control 0x08) in the channel's protocol, or with a letter of its own when the SAM fails.
#pragma once

#include <cstddef>
#include <cstdint>

#include "desfire/card/card_frame.h"
#include "desfire/desfire_call.h"

namespace rdr {

inline constexpr uint8_t kSlotBlock = 0x08;  // one T=1 block (or the PPS request)
inline constexpr uint8_t kSlotActivate = 0x09;
inline constexpr uint8_t kSlotDeactivate = 0x02;
inline constexpr uint8_t kSlotMarkerActivate = 0x21;
inline constexpr uint8_t kSlotMarkerDeactivate = 0x22;

// Bytes for the SAM in one command: with the header, the binary count byte is full.
inline constexpr size_t kSlotBytesMax = 251;

struct SamSlotCommand {
  uint8_t control;
  uint8_t timeout;
  uint8_t speed;
};

// The reader's answer as it came and as bytes. It may hold a session key or deciphered
// data, so it is wiped when it goes out of scope.
struct SamSlotAnswer {
  SamSlotAnswer() = default;
  ~SamSlotAnswer();
  SamSlotAnswer(const SamSlotAnswer&) = delete;
  SamSlotAnswer& operator=(const SamSlotAnswer&) = delete;

  // ascii: the text, zero-terminated; binary: the payload.
  uint8_t raw[kAnswerBufferSize] = {};
  size_t rawLength = 0;  // characters (ascii) or bytes (binary)
  uint8_t bytes[kAnswerMaxBytes] = {};
  size_t count = 0;        // bytes of the answer
  bool malformed = false;  // ascii text that is not whole hexadecimal pairs; count is 0

  const char* Text() const { return reinterpret_cast<const char*>(raw); }
};

// Sends "e" with `command` and `count` bytes for the SAM (at most kSlotBytesMax; longer
// sends nothing) and receives the answer. False when the reader gave no answer.
bool SendSamSlotCommand(DesfireCall& call, SamSlotCommand command, const uint8_t* bytes,
                        size_t count, SamSlotAnswer* answer);

// The hexadecimal text of `count` bytes in upper case, as "e" carries them; `text` holds
// 2 * count + 1 characters.
void EncodeHex(const uint8_t* bytes, size_t count, char* text);

}  // namespace rdr
