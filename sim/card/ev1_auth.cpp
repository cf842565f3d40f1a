// ISO authentication (DES, 2K3DES, 3K3DES keys) and AES authentication, both in CBC with one
// chaining value running through the three messages (zeros at the start):
//
//   host 1A|AA keyNo               card AF E(RndB)
//   host AF E(RndA RndB')          card 00 E(RndA')
//
// X' is X rotated left by one byte. RndA and RndB are 8 bytes with a DES or 2K3DES key, 16
// with 3K3DES and AES. The session key takes 4-byte pieces of both, RndA's first:
//   AES     A0-3 B0-3 A12-15 B12-15
//   3K3DES  A0-3 B0-3 A6-9 B6-9 A12-15 B12-15
//   2K3DES  A0-3 B0-3 A4-7 B4-7;  DES (both halves of the key equal): A0-3 B0-3, single DES
// EV1 secure messaging (ev1_channel.h) runs from then on, its IV zeros again.
#include <algorithm>

#include "ev1_commands.h"

namespace rdrsim {

namespace {

void Rotate(Bytes& bytes) {
  std::rotate(bytes.begin(), bytes.begin() + 1, bytes.end());
}

void Take(TypedKey& key, size_t& at, const Bytes& from, size_t offset) {
  std::copy_n(from.begin() + static_cast<std::ptrdiff_t>(offset), 4, key.bytes.begin() + at);
  at += 4;
}

TypedKey SessionKey(const TypedKey& key, const Bytes& rndA, const Bytes& rndB) {
  TypedKey session = TypedKey::Zero(key.type);
  size_t at = 0;
  const auto pieces = [&](std::initializer_list<size_t> offsets) {
    for (const size_t o : offsets) {
      Take(session, at, rndA, o);
      Take(session, at, rndB, o);
    }
  };
  switch (key.type) {
    case DesfireKeyType::kAes:
      pieces({0, 12});
      break;
    case DesfireKeyType::k3k3des:
      pieces({0, 6, 12});
      break;
    case DesfireKeyType::kDes:
      if (std::equal(key.bytes.begin(), key.bytes.begin() + 8, key.bytes.begin() + 8)) {
        pieces({0});
        std::copy_n(session.bytes.begin(), 8, session.bytes.begin() + 8);
      } else {
        pieces({0, 4});
      }
      break;
  }
  return session;
}

Bytes Start(DesfireContext& ctx, CommandData data, bool aes) {
  ctx.session.EndAuthentication();
  if (data.size() != 1) return Status(DesfireStatus::kLengthError);
  const TypedKey* key = ctx.Key(data[0]);
  if (!key) return Status(DesfireStatus::kNoSuchKey);
  if (aes != (key->type == DesfireKeyType::kAes)) {
    return Status(DesfireStatus::kAuthenticationError);
  }
  PendingEv1Auth auth{data[0], *key, Bytes(key->type == DesfireKeyType::kDes ? 8 : 16), {}};
  DrawChallenge(ctx.card, auth.rndB);
  const BlockCipher cipher(auth.key);
  Bytes answer = Status(DesfireStatus::kAdditionalFrame);
  answer.insert(answer.end(), auth.rndB.begin(), auth.rndB.end());
  cipher.CbcEncipher(std::span(answer).subspan(1), std::span(auth.iv).first(cipher.BlockSize()));
  ctx.session.ev1Auth = std::move(auth);
  return answer;
}

}  // namespace

Bytes AuthenticateIso(DesfireContext& ctx, CommandData data) {
  return Start(ctx, data, false);
}

Bytes AuthenticateAes(DesfireContext& ctx, CommandData data) {
  return Start(ctx, data, true);
}

Bytes FinishEv1Authentication(DesfireContext& ctx, CommandData data) {
  PendingEv1Auth auth = std::move(*ctx.session.ev1Auth);
  ctx.session.ev1Auth.reset();
  const size_t n = auth.rndB.size();
  if (data.size() != 2 * n) return Status(DesfireStatus::kLengthError);

  const BlockCipher cipher(auth.key);
  const std::span<uint8_t> iv = std::span(auth.iv).first(cipher.BlockSize());
  Bytes plain(data.begin(), data.end());
  cipher.CbcDecipher(plain, iv);
  Bytes rndA(plain.begin(), plain.begin() + static_cast<std::ptrdiff_t>(n));
  Bytes rotatedB = auth.rndB;
  Rotate(rotatedB);
  if (!std::equal(rotatedB.begin(), rotatedB.end(),
                  plain.begin() + static_cast<std::ptrdiff_t>(n))) {
    return Status(DesfireStatus::kAuthenticationError);
  }
  ctx.session.authKey = auth.keyNo;
  ctx.session.ev1.emplace(SessionKey(auth.key, rndA, auth.rndB));
  Rotate(rndA);
  cipher.CbcEncipher(rndA, iv);
  return Ok(rndA);
}

}  // namespace rdrsim
