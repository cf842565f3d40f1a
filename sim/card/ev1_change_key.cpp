// ChangeKey under EV1 secure messaging, for every key type:
//
//   C4 keyNo E[new  version?  CRC32  00...]                 the authenticated key itself
//   C4 keyNo E[new^old  version?  CRC32  CRC32(new)  00...]  another key: the old one known
//
// The version byte is there for AES keys only (the DES family carries it in its parity
// bits); the first CRC32 runs over C4, keyNo and the bytes before it, the second over the new
// key alone. At the card level keyNo's bits 7-6 give the master key's new type (00 DES or
// 2K3DES, 01 3K3DES, 10 AES); in an application the type is the one it was created with.
#include <algorithm>

#include "crc32.h"
#include "ev1_commands.h"

namespace rdrsim {

namespace {

constexpr uint8_t kTypeBits = 0xC0;

uint32_t Le32At(const Bytes& bytes, size_t at) {
  uint32_t value = 0;
  for (size_t i = 0; i < 4; ++i) value |= static_cast<uint32_t>(bytes[at + i]) << (8 * i);
  return value;
}

}  // namespace

Bytes Ev1ChangeKey(DesfireContext& ctx, CommandData data) {
  if (data.empty()) return Status(DesfireStatus::kLengthError);
  const DesfireApplication* app = ctx.App();
  const uint8_t typeBits = data[0] & kTypeBits;
  const uint8_t keyNo = data[0] & static_cast<uint8_t>(~kTypeBits);
  if (typeBits == kTypeBits || (app && typeBits != 0)) {
    return Status(DesfireStatus::kParameterError);
  }
  TypedKey* key = ctx.Key(keyNo);
  if (!key) return Status(DesfireStatus::kNoSuchKey);
  if (const DesfireStatus s = MayChangeKey(ctx, keyNo); s != DesfireStatus::kOk) return Status(s);

  TypedKey newKey = TypedKey::Zero(app ? key->type : static_cast<DesfireKeyType>(typeBits));
  const bool aes = newKey.type == DesfireKeyType::kAes;
  const size_t keySize = newKey.Size();
  const size_t length = keySize + (aes ? 1 : 0);
  const bool sameKey = ctx.AuthenticatedWith(keyNo);
  const size_t extra = sameKey ? 0 : kCrc32Size;
  Ev1Channel& channel = *ctx.session.ev1;
  const CommandData cryptogram = data.subspan(1);
  if (cryptogram.size() != channel.EncipheredSize(length, extra)) {
    return Status(DesfireStatus::kLengthError);
  }
  const std::optional<Bytes> plain = channel.DecipherCommand(cryptogram, length, extra);
  if (!plain) return Status(DesfireStatus::kIntegrityError);

  for (size_t i = 0; i < keySize; ++i) {
    newKey.bytes[i] = static_cast<uint8_t>((*plain)[i] ^ (sameKey ? 0 : key->bytes[i]));
  }
  if (aes) newKey.aesVersion = (*plain)[keySize];
  if (!sameKey &&
      Le32At(*plain, length + kCrc32Size) != DesfireCrc32(std::span(newKey.bytes).first(keySize))) {
    return Status(DesfireStatus::kIntegrityError);
  }
  *key = newKey;
  // The session was built on the key that has just gone.
  if (sameKey) ctx.session.EndAuthentication();
  return Ok();
}

}  // namespace rdrsim
