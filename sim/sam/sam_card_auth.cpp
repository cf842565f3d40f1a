// Card authentication through the SAM (0A), DESFire native: the card enciphers what it sends,
// the SAM deciphers what it sends so that the card can undo it by enciphering.
//
//   host -> 80 0A option 00 Lc  key no, key version, E(RndB) (8), [88 div (7)]  00
//   SAM  <- D(RndA), D(D(RndA) ^ RndB')                                    90 AF
//   host -> 80 0A 00 00 08  E(RndA') from the card
//   SAM  <- 90 00, and the card session is open
#include "sam_core.h"

namespace rdrsim::sam {
namespace {

constexpr uint8_t kOptionDiversify = 0x01;
constexpr size_t kFirstStep = 2 + kBlockSize;
constexpr size_t kFirstStepDiversified = kFirstStep + kBlockSize;
constexpr Block kZeroIv{};

}  // namespace

Bytes SamCore::CardAuthenticate(const Apdu& apdu, Channel& channel) {
  CardSession& card = channel.card;
  if (card.state == CardSession::State::kFirstStep && apdu.data.size() == kBlockSize) {
    return CardSecondStep(apdu, channel);
  }
  if (apdu.data.size() == kBlockSize) {
    card = {};
    return Reply(kSwNoFirstStep);
  }
  card = {};
  const bool diversify = (apdu.p1 & kOptionDiversify) != 0;
  if (apdu.data.size() != (diversify ? kFirstStepDiversified : kFirstStep)) {
    return Reply(kSwLength);
  }
  std::optional<Key> key = KeyFor(apdu.data, kFirstStep, diversify);
  if (!key) return Reply(kSwNoKey);
  card.key = *key;
  card.rndB = Decipher(card.key, BlockAt(apdu.data, 2));
  card.rndA = RandomBlock();
  Bytes challenge(card.rndA.begin(), card.rndA.end());
  const Block rotated = RotateLeft(card.rndB);
  challenge.insert(challenge.end(), rotated.begin(), rotated.end());
  card.state = CardSession::State::kFirstStep;
  return Reply(SendMode(card.key, kZeroIv, challenge), kSwMore);
}

Bytes SamCore::CardSecondStep(const Apdu& apdu, Channel& channel) {
  CardSession& card = channel.card;
  if (Decipher(card.key, BlockAt(apdu.data, 0)) != RotateLeft(card.rndA)) {
    card = {};
    return Reply(kSwAuthFailed);
  }
  card.sessionKey = SessionKeyOf(card.rndA, card.rndB, HalvesEqual(card.key));
  card.state = CardSession::State::kActive;
  channel.iv = {};
  return Reply(kSwOk);
}

Bytes SamCore::DumpSessionKey(const Apdu& apdu, const Channel& channel) const {
  if (!apdu.data.empty()) return Reply(kSwLength);
  if (channel.card.state != CardSession::State::kActive) return Reply(kSwNoSession);
  return Reply(channel.card.sessionKey, kSwOk);
}

}  // namespace rdrsim::sam
