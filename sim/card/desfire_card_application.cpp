// ISO 7816-4 wrapping of the card's native commands, as PC/SC applications send them.
#include "rdrsim/desfire_card_application.h"

#include <algorithm>

namespace rdrsim {

namespace {

constexpr uint8_t kWrapClass = 0x90;
constexpr uint8_t kWrapStatus = 0x91;
constexpr uint8_t kIsoClass = 0x00;
constexpr uint8_t kIsoSelect = 0xA4;
constexpr size_t kHeader = 4;  // CLA INS P1 P2

const Bytes kWrongParameters = {0x6A, 0x86};
const Bytes kWrongLength = {0x67, 0x00};
const Bytes kFileNotFound = {0x6A, 0x82};
const Bytes kInstructionNotSupported = {0x6D, 0x00};

bool IsoApdu(const Bytes& inf) {
  return inf.size() >= kHeader && inf[0] == kIsoClass;
}

Bytes Unwrapped(DesfireCard& card, const Bytes& apdu) {
  if (apdu[2] != 0 || apdu[3] != 0) return kWrongParameters;
  // 90 code 00 00 00, or 90 code 00 00 Lc data 00.
  const size_t size = apdu.size();
  size_t lc = 0;
  if (size > kHeader + 1) {
    lc = apdu[kHeader];
    if (lc == 0 || size != kHeader + 1 + lc + 1) return kWrongLength;
  } else if (size != kHeader + 1) {
    return kWrongLength;
  }
  if (apdu.back() != 0x00) return kWrongLength;
  // Sized up front: inserting behind a one-byte vector trips GCC 12's -Warray-bounds.
  Bytes command(1 + lc, apdu[1]);
  std::copy_n(apdu.begin() + kHeader + 1, lc, command.begin() + 1);
  const Bytes answer = card.Process(command);
  Bytes response(answer.size() + 1, kWrapStatus);
  std::copy(answer.begin() + 1, answer.end(), response.begin());
  response.back() = answer[0];
  return response;
}

}  // namespace

Bytes DesfireCardApplication::OnApdu(const Bytes& inf) {
  if (inf.size() >= kHeader && inf[0] == kWrapClass) return Unwrapped(card, inf);
  if (IsoApdu(inf)) return inf[1] == kIsoSelect ? kFileNotFound : kInstructionNotSupported;
  return card.Process(inf);
}

}  // namespace rdrsim
