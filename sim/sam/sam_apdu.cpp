/*
 * Splits received bytes into an APDU's header and data, and builds answers with the status word
 * last, high byte first.
 */
#include "sam_apdu.h"

namespace rdrsim::sam {

std::optional<Apdu> ParseApdu(std::span<const uint8_t> bytes) {
  constexpr size_t kHeader = 4;
  if (bytes.size() < kHeader) return std::nullopt;
  Apdu apdu{bytes[0], bytes[1], bytes[2], bytes[3], {}};
  // A lone fifth byte is Le and is dropped.
  if (bytes.size() <= kHeader + 1) return apdu;
  const size_t lc = bytes[kHeader];
  const size_t rest = bytes.size() - kHeader - 1;
  // With Lc 2, two or three bytes may follow, the third being Le.
  if (lc == 0 || (rest != lc && rest != lc + 1)) return std::nullopt;
  apdu.data = bytes.subspan(kHeader + 1, lc);
  return apdu;
}

Bytes Reply(uint16_t sw) {
  return Reply({}, sw);
}

Bytes Reply(std::span<const uint8_t> data, uint16_t sw) {
  Bytes out(data.begin(), data.end());
  out.push_back(static_cast<uint8_t>(sw >> 8));
  out.push_back(static_cast<uint8_t>(sw & 0xFF));
  return out;
}

}  // namespace rdrsim::sam
