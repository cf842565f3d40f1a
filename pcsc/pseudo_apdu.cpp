/*
 * Answers class FF commands from the card data already held, without any exchange with the card.
 * AnswerPseudoApdu picks the data or an error status, and GetData fits the data to Le and the
 * buffer.
 */
#include "pseudo_apdu.h"

#include <cstring>

#include "atr.h"

namespace rdrpcsc {

namespace {

constexpr uint8_t kPseudoClass = 0xFF;
constexpr uint8_t kGetData = 0xCA;
constexpr uint8_t kUid = 0x00;
constexpr uint8_t kHistorical = 0x01;

size_t Status(uint8_t sw1, uint8_t sw2, uint8_t* response, size_t at) {
  response[at] = sw1;
  response[at + 1] = sw2;
  return at + 2;
}

size_t GetData(const uint8_t* data, size_t size, size_t le, uint8_t* response, size_t capacity) {
  // For a 7-byte UID, Le 4 gives 6C 07 and no data, Le 0 gives the 7 bytes and 90 00, and Le 16
  // gives the 7 bytes and 62 82.
  if (le != 0 && le < size) return Status(0x6C, static_cast<uint8_t>(size), response, 0);
  if (size + 2 > capacity) return Status(0x6C, static_cast<uint8_t>(capacity - 2), response, 0);
  if (size > 0) std::memcpy(response, data, size);
  const bool fewer = le != 0 && le > size;  // the data ends before Le
  return Status(fewer ? 0x62 : 0x90, fewer ? 0x82 : 0x00, response, size);
}

}  // namespace

bool AnswerPseudoApdu(const Card& card, const uint8_t* apdu, size_t size, uint8_t* response,
                      size_t capacity, size_t* responseSize) {
  if (size < 1 || apdu[0] != kPseudoClass) return false;
  *responseSize = 0;
  // Still true, so that the command is not passed on to the card. The check also keeps capacity -
  // 2 in GetData from wrapping below zero.
  if (capacity < 2) return true;
  // CLA INS P1 P2, and Le (0 when absent).
  if (size < 4 || size > 5 || apdu[1] != kGetData) {
    *responseSize = Status(0x6A, 0x81, response, 0);
    return true;
  }
  const size_t le = size == 5 ? apdu[4] : 0;
  // P2 is judged before P1, so a command with both wrong gets 6B 00.
  if (apdu[3] != 0) {
    *responseSize = Status(0x6B, 0x00, response, 0);
  } else if (apdu[2] == kUid) {
    *responseSize = GetData(card.uid, card.uidSize, le, response, capacity);
  } else if (apdu[2] == kHistorical && card.atsSize > 0) {
    size_t offset = 0;
    const size_t count = HistoricalBytes(card.ats, card.atsSize, offset);
    *responseSize = GetData(card.ats + offset, count, le, response, capacity);
  } else {
    *responseSize = Status(0x6A, 0x81, response, 0);
  }
  return true;
}

}  // namespace rdrpcsc
