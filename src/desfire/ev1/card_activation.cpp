/*
 * Walks a card through request, anticollision, selection and RATS, one reader keyword per step,
 * and stops at the first step that is not answered. Run hides the difference between the ASCII and
 * the binary channel, so ActivateCard sees plain bytes with the reader's status byte in front.
 * Each selection sends back the bytes just read, so the steps cannot be reordered.
 */
#include "desfire/ev1/card_activation.h"

#include <cstddef>
#include <cstring>

#include "comm/hex.h"
#include "desfire/card/card_frame.h"
#include "reader/send_receive.h"

namespace rdr {

namespace {

constexpr size_t kLevelBytes = 5;
constexpr uint8_t kSakCascade = 0x04;
constexpr uint8_t kSelectGetLevel = 0x20;
constexpr uint8_t kSelectLevel = 0x70;
constexpr uint8_t kRatsParameter = 0x80;
constexpr size_t kMaxData = 8;
constexpr const char* kSelectKeywords[] = {"iso sel1", "iso sel2", "iso sel3"};

struct KeywordAnswer {
  uint8_t bytes[kAnswerMaxBytes];
  size_t count = 0;
};

// The keyword with `data`, in the channel's conventions; false without an answer that begins
// with the reader's 00.
bool Run(CReaderClass* reader, bool ascii, const char* keyword, const uint8_t* data, size_t length,
         KeywordAnswer* answer) {
  // Room for 8 data bytes as 16 hex digits and a terminating zero; the binary form needs a length
  // byte and the data. `length` must not exceed kMaxData, and the longest frame sent here has 6
  // bytes.
  uint8_t wire[2 * kMaxData + 1] = {};
  if (ascii) {
    BytesToHex(data, length, reinterpret_cast<char*>(wire));
  } else {
    wire[0] = static_cast<uint8_t>(length);
    if (length > 0) std::memcpy(wire + 1, data, length);
  }
  uint8_t raw[kAnswerBufferSize] = {};
  SendGetConventional(reader, keyword, wire, raw, nullptr);
  raw[kAnswerBufferSize - 1] = 0;
  if (ascii) {
    const char* text = reinterpret_cast<const char*>(raw);
    const size_t chars = strnlen(text, kLineMax);
    // Two digits make a byte, and an odd last digit is dropped: 13 characters give 6 bytes.
    answer->count = chars / 2;
    HexPairsToBytes(text, answer->count, answer->bytes);
  } else {
    answer->count = raw[0];
    std::memcpy(answer->bytes, raw + 1, answer->count);
  }
  return answer->count >= 2 && answer->bytes[0] == 0x00;
}

}  // namespace

bool ActivateCard(CReaderClass* reader, bool ascii) {
  KeywordAnswer answer;
  if (!Run(reader, ascii, "iso reqa", nullptr, 0, &answer) &&
      !Run(reader, ascii, "iso wupa", nullptr, 0, &answer)) {
    return false;
  }
  for (const char* keyword : kSelectKeywords) {
    const uint8_t getLevel = kSelectGetLevel;
    // Exactly 6 bytes are wanted: the reader's 00 and the level's 5. A shorter answer would put
    // stale bytes into the selection below.
    if (!Run(reader, ascii, keyword, &getLevel, 1, &answer) || answer.count != 1 + kLevelBytes) {
      return false;
    }
    uint8_t select[1 + kLevelBytes] = {kSelectLevel};
    std::memcpy(select + 1, answer.bytes + 1, kLevelBytes);
    if (!Run(reader, ascii, keyword, select, sizeof select, &answer)) return false;
    // A clear cascade bit means the UID is complete. A 7-byte UID sets it at the first level and
    // clears it at the second; if it is still set after the third, activation fails.
    if ((answer.bytes[1] & kSakCascade) == 0) {
      const uint8_t rats = kRatsParameter;
      return Run(reader, ascii, "iso rats", &rats, 1, &answer);
    }
  }
  return false;
}

}  // namespace rdr
