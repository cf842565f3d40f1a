// The card session's MAC and cipher work (7C, 5C, ED, DD), done as a native DESFire host does it.
//
//   7C  data                      -> MAC (4)
//   5C  data, MAC (4)             -> nothing; 6988 when the MAC differs
//   ED  data                      -> SendMode(data, CRC_A, zeros)
//   DD  L (3, low first), crypt   -> the first L bytes of CbcDecipher(crypt); the CRC_A after
//                                    them must match
#include <algorithm>

#include "sam_core.h"

namespace rdrsim::sam {
namespace {

constexpr size_t kLengthField = 3;

bool Active(const Channel& channel) {
  return channel.card.state == CardSession::State::kActive;
}

}  // namespace

Bytes SamCore::GenerateMac(const Apdu& apdu, const Channel& channel) const {
  if (!Active(channel)) return Reply(kSwNoSession);
  if (apdu.data.empty()) return Reply(kSwLength);
  return Reply(MacOf(channel.card.sessionKey, channel.iv, apdu.data), kSwOk);
}

Bytes SamCore::VerifyMac(const Apdu& apdu, const Channel& channel) const {
  if (!Active(channel)) return Reply(kSwNoSession);
  if (apdu.data.size() <= kMacSize) return Reply(kSwLength);
  const auto message = apdu.data.first(apdu.data.size() - kMacSize);
  const auto mac = MacOf(channel.card.sessionKey, channel.iv, message);
  const bool same = std::equal(mac.begin(), mac.end(), apdu.data.end() - kMacSize);
  return Reply(same ? kSwOk : kSwIntegrity);
}

Bytes SamCore::EncipherData(const Apdu& apdu, const Channel& channel) const {
  if (!Active(channel)) return Reply(kSwNoSession);
  if (apdu.data.empty()) return Reply(kSwLength);
  Bytes plain(apdu.data.begin(), apdu.data.end());
  AppendCrc(plain, CrcA(apdu.data));
  return Reply(SendMode(channel.card.sessionKey, channel.iv, PadZeros(plain)), kSwOk);
}

Bytes SamCore::DecipherData(const Apdu& apdu, const Channel& channel) const {
  if (!Active(channel)) return Reply(kSwNoSession);
  if (apdu.data.size() <= kLengthField) return Reply(kSwLength);
  const size_t length = static_cast<size_t>(apdu.data[0]) | static_cast<size_t>(apdu.data[1]) << 8 |
                        static_cast<size_t>(apdu.data[2]) << 16;
  const auto cryptogram = apdu.data.subspan(kLengthField);
  if (cryptogram.size() % kBlockSize != 0 || length + 2 > cryptogram.size()) {
    return Reply(kSwLength);
  }
  Bytes plain = CbcDecipher(channel.card.sessionKey, channel.iv, cryptogram);
  const auto data = std::span<const uint8_t>(plain).first(length);
  const uint16_t crc = CrcA(data);
  if (plain[length] != (crc & 0xFF) || plain[length + 1] != (crc >> 8)) {
    return Reply(kSwIntegrity);
  }
  return Reply(data, kSwOk);
}

}  // namespace rdrsim::sam
