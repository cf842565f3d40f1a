// Host authentication to the SAM (A4), two-key Triple DES in ordinary CBC from zeros:
//
//   host -> 80 A4 mode 00 Lc  key no, key version, [88 div (7)]  00
//   SAM  <- E(RndB)                                      90 AF     (mode bit 2: 90 00, no key)
//   host -> 80 A4 00 00 10  E(RndA), E(RndB' ^ E(RndA))  00        RndB' = RndB rotated left
//   SAM  <- E(RndA')                                     90 00
#include <algorithm>

#include "sam_core.h"

namespace rdrsim::sam {
namespace {

constexpr uint8_t kModeDiversify = 0x01;
constexpr uint8_t kModePassThrough = 0x04;
constexpr size_t kKeyRef = 2;
constexpr size_t kKeyRefDiversified = kKeyRef + kBlockSize;
constexpr size_t kSecondStep = 2 * kBlockSize;
constexpr Block kZeroIv{};

}  // namespace

Bytes SamCore::HostAuthenticate(const Apdu& apdu, Channel& channel) {
  HostSession& host = channel.host;
  if (apdu.p1 == 0 && apdu.data.size() == kSecondStep) {
    if (host.state == HostSession::State::kFirstStep) return HostSecondStep(apdu, host);
    host = {};
    return Reply(kSwNoFirstStep);
  }
  host = {};
  const bool diversify = (apdu.p1 & kModeDiversify) != 0;
  if ((apdu.p1 & ~(kModeDiversify | kModePassThrough)) != 0) return Reply(kSwWrongP1);
  if (apdu.data.size() != (diversify ? kKeyRefDiversified : kKeyRef)) return Reply(kSwLength);
  std::optional<Key> stored = keys_.Find(apdu.data[0], apdu.data[1]);
  if (!stored) return Reply(kSwNoKey);
  if ((apdu.p1 & kModePassThrough) != 0) {
    host.state = HostSession::State::kPassThrough;
    return Reply(kSwOk);
  }
  // Single DES follows the stored key: the host decides it before it diversifies.
  host.singleDes = HalvesEqual(*stored);
  host.key = *KeyFor(apdu.data, kKeyRef, diversify);
  host.rndB = RandomBlock();
  host.state = HostSession::State::kFirstStep;
  return Reply(CbcEncipher(host.key, kZeroIv, host.rndB), kSwMore);
}

Bytes SamCore::HostSecondStep(const Apdu& apdu, HostSession& host) {
  Bytes plain = CbcDecipher(host.key, kZeroIv, apdu.data);
  const Block rndA = BlockAt(plain, 0);
  const Block rndBRotated = BlockAt(plain, kBlockSize);
  if (rndBRotated != RotateLeft(host.rndB)) {
    host = {};
    return Reply(kSwAuthFailed);
  }
  host.sessionKey = SessionKeyOf(rndA, host.rndB, host.singleDes);
  host.state = HostSession::State::kKeyed;
  return Reply(CbcEncipher(host.key, kZeroIv, RotateLeft(rndA)), kSwOk);
}

}  // namespace rdrsim::sam
