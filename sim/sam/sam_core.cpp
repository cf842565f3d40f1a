/*
 * Turns one command into one answer: Process parses the bytes, checks the class, picks the channel
 * and lets Dispatch choose a handler by instruction. Authentication handlers leave their state in
 * the channel and later commands on the same channel read it, so MAC and cipher commands need a
 * completed card authentication first. A rewritten key entry takes effect at the next lookup on
 * any channel, while open sessions keep the key copies they hold.
 */
#include "sam_core.h"

#include <algorithm>

namespace rdrsim::sam {
namespace {

constexpr uint8_t kClass = 0x80;
constexpr uint8_t kChannelBits = 0x03;

// Select application, disable crypto and load init vector only keep their data.
template <size_t N>
Bytes Store(const Apdu& apdu, std::array<uint8_t, N>& field) {
  // N comes from the field: 3 bytes for aid, 2 for disabled, 8 for iv. Another length leaves the
  // old value in place.
  if (apdu.data.size() != N) return Reply(kSwLength);
  std::copy(apdu.data.begin(), apdu.data.end(), field.begin());
  return Reply(kSwOk);
}

}  // namespace

Bytes SamCore::Process(std::span<const uint8_t> bytes) {
  std::optional<Apdu> apdu = ParseApdu(bytes);
  if (!apdu) return Reply(kSwLength);
  // 0x80 to 0x83 pass, 0x84 does not. The masked bits give an index of 0 to 3, which must stay
  // below kChannels.
  if ((apdu->cla & ~kChannelBits) != kClass) return Reply(kSwClass);
  return Dispatch(*apdu, channels_[apdu->cla & kChannelBits]);
}

void SamCore::EndSessions() {
  // Also clears each channel's aid, disabled and iv; the key store is kept.
  channels_ = {};
}

Bytes SamCore::Dispatch(const Apdu& apdu, Channel& channel) {
  switch (apdu.ins) {
    case kInsGetVersion:
      return GetVersion(apdu);
    case kInsGetKeyEntry:
      return GetKeyEntry(apdu);
    case kInsGetKucEntry:
      return GetKucEntry(apdu);
    case kInsSelectApplication:
      return Store(apdu, channel.aid);
    case kInsDisableCrypto:
      return Store(apdu, channel.disabled);
    case kInsLoadInitVector:
      // MAC and cipher commands start from this value and do not advance it. A completed card
      // authentication zeroes it, so it has to be loaded after that.
      return Store(apdu, channel.iv);
    case kInsAuthenticateHost:
      return HostAuthenticate(apdu, channel);
    case kInsAuthenticateCard:
      return CardAuthenticate(apdu, channel);
    case kInsDumpSessionKey:
      return DumpSessionKey(apdu, channel);
    case kInsGenerateMac:
      return GenerateMac(apdu, channel);
    case kInsVerifyMac:
      return VerifyMac(apdu, channel);
    case kInsEncipherData:
      return EncipherData(apdu, channel);
    case kInsDecipherData:
      return DecipherData(apdu, channel);
    case kInsChangeKeyPicc:
      return ChangeKeyPicc(apdu, channel);
    case kInsChangeKeyEntry:
      return ChangeKeyEntry(apdu, channel);
    case kInsChangeKucEntry:
      return ChangeKucEntry(apdu, channel);
    default:
      return Reply(kSwIns);
  }
}

// Fixed version record: hardware (7), software (7), serial number (7), mode byte 0xA1.
Bytes SamCore::GetVersion(const Apdu& apdu) {
  if (!apdu.data.empty()) return Reply(kSwLength);
  static constexpr uint8_t kVersion[] = {0x04, 0x01, 0x01, 0x03, 0x02, 0x28, 0x01,  // hardware
                                         0x04, 0x01, 0x01, 0x03, 0x02, 0x28, 0x01,  // software
                                         0x52, 0x44, 0x52, 0x53, 0x49, 0x4D, 0x01,  // serial
                                         0xA1};
  return Reply(kVersion, kSwOk);
}

Bytes SamCore::GetKeyEntry(const Apdu& apdu) const {
  if (!apdu.data.empty()) return Reply(kSwLength);
  std::optional<Bytes> info = keys_.EntryInfo(apdu.p1);
  return info ? Reply(*info, kSwOk) : Reply(kSwWrongP1);
}

Bytes SamCore::GetKucEntry(const Apdu& apdu) const {
  if (!apdu.data.empty()) return Reply(kSwLength);
  std::optional<Bytes> info = keys_.KucInfo(apdu.p1);
  return info ? Reply(*info, kSwOk) : Reply(kSwWrongP1);
}

std::optional<Key> SamCore::KeyFor(std::span<const uint8_t> data, size_t divAt,
                                   bool diversify) const {
  // Callers check the length first: two bytes here, and eight more from divAt when diversifying.
  // ChangeKeyPicc passes a span starting at the new key's reference, so its divAt is 2 where the
  // whole data has 4.
  std::optional<Key> key = keys_.Find(data[0], data[1]);
  if (!key || !diversify) return key;
  return Diversify(*key, data.subspan(divAt).first<kBlockSize>());
}

}  // namespace rdrsim::sam
