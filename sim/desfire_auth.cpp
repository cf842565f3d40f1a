// Native authentication with a DES or two-key Triple DES key:
//
//   host 0A keyNo                 card AF E(RndB)
//   host AF D(RndA) D(D(RndA)^RndB')   card 00 E(RndA')
//
// X' is X rotated left by one byte. The session key is RndA 0-3, RndB 0-3, RndA 4-7,
// RndB 4-7; with a single-DES key only its first half, used as single DES.
#include <algorithm>

#include "desfire_commands.h"

namespace rdrsim {

namespace {

DesBlock RotateLeft(DesBlock block) {
  std::rotate(block.begin(), block.begin() + 1, block.end());
  return block;
}

DesBlock Xor(DesBlock a, const DesBlock& b) {
  for (size_t i = 0; i < kDesBlock; ++i) a[i] ^= b[i];
  return a;
}

DesfireKey SessionKey(const DesBlock& rndA, const DesBlock& rndB, bool singleDes) {
  DesfireKey key{};
  std::copy_n(rndA.begin(), 4, key.begin());
  std::copy_n(rndB.begin(), 4, key.begin() + 4);
  if (singleDes) {
    std::copy_n(key.begin(), 8, key.begin() + 8);
  } else {
    std::copy_n(rndA.begin() + 4, 4, key.begin() + 8);
    std::copy_n(rndB.begin() + 4, 4, key.begin() + 12);
  }
  return key;
}

}  // namespace

Bytes Authenticate(DesfireContext& ctx, CommandData data) {
  ctx.session.EndAuthentication();
  if (data.size() != 1) return Status(DesfireStatus::kLengthError);
  const TypedKey* key = ctx.Key(data[0]);
  if (!key) return Status(DesfireStatus::kNoSuchKey);
  // The first generation knows DES and two-key Triple DES only.
  if (key->type != DesfireKeyType::kDes) return Status(DesfireStatus::kAuthenticationError);

  PendingAuth auth{data[0], {}, {}};
  std::copy_n(key->bytes.begin(), auth.key.size(), auth.key.begin());
  DrawChallenge(ctx.card, auth.rndB);
  const DesBlock challenge = EncipherBlock(auth.key, auth.rndB);
  ctx.session.auth = auth;

  Bytes answer = Status(DesfireStatus::kAdditionalFrame);
  answer.insert(answer.end(), challenge.begin(), challenge.end());
  return answer;
}

Bytes FinishAuthentication(DesfireContext& ctx, CommandData data) {
  const PendingAuth auth = *ctx.session.auth;
  ctx.session.auth.reset();
  if (data.size() != 2 * kDesBlock) return Status(DesfireStatus::kLengthError);

  DesBlock t1;
  DesBlock t2;
  std::copy_n(data.begin(), kDesBlock, t1.begin());
  std::copy_n(data.begin() + kDesBlock, kDesBlock, t2.begin());
  const DesBlock rndA = EncipherBlock(auth.key, t1);
  const DesBlock rndBRotated = Xor(EncipherBlock(auth.key, t2), t1);
  if (rndBRotated != RotateLeft(auth.rndB)) return Status(DesfireStatus::kAuthenticationError);

  ctx.session.authKey = auth.keyNo;
  ctx.session.sessionKey = SessionKey(rndA, auth.rndB, IsSingleDes(auth.key));
  const DesBlock proof = EncipherBlock(auth.key, RotateLeft(rndA));
  return Ok(proof);
}

}  // namespace rdrsim
