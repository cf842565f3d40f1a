// Key settings and keys of the selected level (the PICC or an application).
#include <algorithm>

#include "desfire_access.h"
#include "desfire_commands.h"
#include "desfire_crc.h"
#include "desfire_secure.h"
#include "ev1_commands.h"
#include "protection.h"

namespace rdrsim {

namespace {

constexpr size_t kKeyCryptogram = 24;

}  // namespace

// Who may change key `keyNo`: the master key itself when the settings allow it; another key
// as the high nibble of the settings says (0x0 to 0xD that key, 0xE the key itself, 0xF none).
DesfireStatus MayChangeKey(DesfireContext& ctx, uint8_t keyNo) {
  const uint8_t settings = ctx.KeySettings();
  if (keyNo == 0) {
    if (!(settings & kMasterKeyChangeable)) return DesfireStatus::kPermissionDenied;
    return ctx.AuthenticatedWith(0) ? DesfireStatus::kOk : DesfireStatus::kAuthenticationError;
  }
  const uint8_t changeKey = settings >> 4;
  if (changeKey == kNeverKey) return DesfireStatus::kPermissionDenied;
  const uint8_t needed = changeKey == kFreeKey ? keyNo : changeKey;
  return ctx.AuthenticatedWith(needed) ? DesfireStatus::kOk : DesfireStatus::kAuthenticationError;
}

namespace {

// The key that goes in for another key than the authenticated one, so the old one must be
// known to set it:
//
//   [ new^old (16)  CRC(new^old)  CRC(new)  00 00 00 00 ]
std::optional<DesfireKey> NewKeyFromDifference(const DesfireKey& sessionKey, CommandData crypt,
                                               const DesfireKey& oldKey) {
  const Bytes plain = RecoverChain(sessionKey, crypt);
  const std::span<const uint8_t> all(plain);
  DesfireKey newKey;
  for (size_t i = 0; i < newKey.size(); ++i) newKey[i] = plain[i] ^ oldKey[i];
  const uint16_t diffCrc = DesfireCrc(all.first(16));
  const uint16_t newCrc = DesfireCrc(newKey);
  const bool ok = plain[16] == static_cast<uint8_t>(diffCrc) &&
                  plain[17] == static_cast<uint8_t>(diffCrc >> 8) &&
                  plain[18] == static_cast<uint8_t>(newCrc) &&
                  plain[19] == static_cast<uint8_t>(newCrc >> 8) &&
                  std::all_of(plain.begin() + 20, plain.end(), [](uint8_t b) { return b == 0; });
  if (!ok) return std::nullopt;
  return newKey;
}

}  // namespace

// 54 [settings CRC(2) 00*5]; EV1: 54 [settings CRC32 00...]
Bytes ChangeKeySettings(DesfireContext& ctx, CommandData data) {
  if (data.size() != ProtectedSize(ctx, CommMode::kEnciphered, 1)) {
    return Status(DesfireStatus::kLengthError);
  }
  if (!ctx.AuthenticatedWith(0)) return Status(DesfireStatus::kAuthenticationError);
  if (!(ctx.KeySettings() & kSettingsChangeable)) return Status(DesfireStatus::kPermissionDenied);
  const std::optional<Bytes> plain = Decipher(ctx, data, 1);
  if (!plain) return Status(DesfireStatus::kIntegrityError);
  ctx.KeySettings() = (*plain)[0];
  return Ok();
}

// 45  ->  00 settings keyCount|keyType
Bytes GetKeySettings(DesfireContext& ctx, CommandData data) {
  if (!data.empty()) return Status(DesfireStatus::kLengthError);
  if (const DesfireStatus s = CheckMasterOrFree(ctx, kFreeDirectory); s != DesfireStatus::kOk) {
    return Status(s);
  }
  const uint8_t type = static_cast<uint8_t>(ctx.Key(0)->type);
  const uint8_t answer[] = {ctx.KeySettings(), static_cast<uint8_t>(ctx.KeyCount() | type)};
  return Ok(answer);
}

// C4 keyNo [cryptogram (24)]; the same key: [new (16) CRC(new) 00*6]
Bytes ChangeKey(DesfireContext& ctx, CommandData data) {
  if (ctx.session.ev1) return Ev1ChangeKey(ctx, data);
  if (data.size() != 1 + kKeyCryptogram) return Status(DesfireStatus::kLengthError);
  const uint8_t keyNo = data[0];
  TypedKey* key = ctx.Key(keyNo);
  if (!key) return Status(DesfireStatus::kNoSuchKey);
  if (!ctx.session.authKey) return Status(DesfireStatus::kAuthenticationError);
  if (const DesfireStatus s = MayChangeKey(ctx, keyNo); s != DesfireStatus::kOk) return Status(s);

  const CommandData crypt = data.subspan(1);
  const bool sameKey = ctx.AuthenticatedWith(keyNo);
  std::optional<DesfireKey> newKey;
  if (sameKey) {
    if (const std::optional<Bytes> plain = Decipher(ctx.session.sessionKey, crypt, 16)) {
      newKey.emplace();
      std::copy(plain->begin(), plain->end(), newKey->begin());
    }
  } else {
    DesfireKey oldKey;
    std::copy_n(key->bytes.begin(), oldKey.size(), oldKey.begin());
    newKey = NewKeyFromDifference(ctx.session.sessionKey, crypt, oldKey);
  }
  if (!newKey) return Status(DesfireStatus::kIntegrityError);
  *key = *newKey;
  // The session was built on the key that has just gone.
  if (sameKey) ctx.session.EndAuthentication();
  return Ok();
}

// 64 keyNo  ->  00 version
Bytes GetKeyVersion(DesfireContext& ctx, CommandData data) {
  if (data.size() != 1) return Status(DesfireStatus::kLengthError);
  const TypedKey* key = ctx.Key(data[0]);
  if (!key) return Status(DesfireStatus::kNoSuchKey);
  const uint8_t version[] = {key->Version()};
  return Ok(version);
}

}  // namespace rdrsim
