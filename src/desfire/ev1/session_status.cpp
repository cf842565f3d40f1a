/*
 * Turns a status into a lasting English text, from a fixed table for the library's own statuses
 * and a table built at start-up for the card's codes.
 */
#include "desfire/ev1/session_operations.h"

namespace rdr {

namespace {

// Indexed by the status itself, so the order must follow the status values.
constexpr const char* kTexts[] = {
    "ok",
    "time-out",
    "reader failure",
    "MAC check failed",
    "CRC check failed",
    "bad answer",
    "bad argument",
    "buffer too small",
    "not authenticated",
    "null handle",
    "authentication failed",
    "no memory",
    "activation failed",
};

// "card status XX" for each of the card's codes, made once.
struct CardTexts {
  // The prefix takes 12 characters, the digits 2 and the terminator 1: 15 of 16.
  char text[256][16];
  CardTexts() {
    constexpr char kDigits[] = "0123456789ABCDEF";
    constexpr char kPrefix[] = "card status ";
    for (size_t code = 0; code < 256; ++code) {
      char* at = text[code];
      for (const char* p = kPrefix; *p != 0; ++p) *at++ = *p;
      *at++ = kDigits[code >> 4];
      *at++ = kDigits[code & 0xF];
      *at = 0;
    }
  }
};

const CardTexts kCardTexts;

}  // namespace

const char* SessionStatusText(int32_t status) {
  if (RDR_DESFIRE_IS_CARD_STATUS(status)) return kCardTexts.text[RDR_DESFIRE_CARD_CODE(status)];
  if (status >= 0 && static_cast<size_t>(status) < sizeof kTexts / sizeof kTexts[0]) {
    return kTexts[status];
  }
  // Negative values and those past the table end here.
  return "unknown status";
}

}  // namespace rdr
