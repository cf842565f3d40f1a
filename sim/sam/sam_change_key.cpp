// A card's ChangeKey cryptogram (C4), built under the card session in the send mode:
//
//   80 C4 method 00 Lc  current entry, version, new entry, version, [88 div (7)]  00
//
//   method bit 0 set (the key of the session):  P = new, CRC(new), zeros to 24
//   method bit 0 clear (another key):           P = new ^ current, CRC(new ^ current),
//                                                   CRC(new), zeros to 24
//   method bit 1: diversify the new key; bit 2: diversify the current key
#include "sam_core.h"

namespace rdrsim::sam {
namespace {

constexpr uint8_t kMethodSameKey = 0x01;
constexpr uint8_t kMethodDiversifyNew = 0x02;
constexpr uint8_t kMethodDiversifyCurrent = 0x04;
constexpr size_t kRefs = 4;
constexpr size_t kRefsDiversified = kRefs + kBlockSize;
constexpr size_t kCryptogram = 24;

}  // namespace

Bytes SamCore::ChangeKeyPicc(const Apdu& apdu, const Channel& channel) const {
  if (channel.card.state != CardSession::State::kActive) return Reply(kSwNoSession);
  const bool divNew = (apdu.p1 & kMethodDiversifyNew) != 0;
  const bool divCurrent = (apdu.p1 & kMethodDiversifyCurrent) != 0;
  const bool diversified = divNew || divCurrent;
  if (apdu.data.size() != (diversified ? kRefsDiversified : kRefs)) return Reply(kSwLength);
  const auto refs = apdu.data;
  std::optional<Key> next = KeyFor(refs.subspan(2), kRefs - 2, divNew);
  if (!next) return Reply(kSwNoKey);
  Bytes p;
  if ((apdu.p1 & kMethodSameKey) != 0) {
    p.assign(next->begin(), next->end());
    AppendCrc(p, CrcA(*next));
  } else {
    std::optional<Key> current = KeyFor(refs, kRefs, divCurrent);
    if (!current) return Reply(kSwNoKey);
    for (size_t i = 0; i < kKeySize; ++i) p.push_back((*next)[i] ^ (*current)[i]);
    AppendCrc(p, CrcA(p));
    AppendCrc(p, CrcA(*next));
  }
  p.resize(kCryptogram, 0x00);
  return Reply(SendMode(channel.card.sessionKey, Block{}, p), kSwOk);
}

}  // namespace rdrsim::sam
