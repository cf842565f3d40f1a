/*
 * Turns a file's rights, the key settings and the session's key into a status, with a
 * communication mode for file operations.
 */
#include "desfire_access.h"

namespace rdrsim {

CommMode ModeOf(uint8_t comm) {
  switch (comm & 0x03) {
    case 0x01:
      return CommMode::kMaced;
    case 0x03:
      return CommMode::kEnciphered;
    default:
      return CommMode::kPlain;
  }
}

Grant CheckAccess(const DesfireContext& ctx, const DesfireFile& file,
                  std::initializer_list<Right> rights) {
  bool free = false;
  bool usable = false;
  for (const Right right : rights) {
    const uint8_t key = KeyOf(file.rights, right);
    // Returning here lets a matching key win over a free right found earlier, so the file's own
    // mode applies instead of plain.
    if (ctx.AuthenticatedWith(key)) return {DesfireStatus::kOk, ModeOf(file.comm)};
    free = free || key == kFreeKey;
    usable = usable || key != kNeverKey;
  }
  if (free) return {DesfireStatus::kOk, CommMode::kPlain};
  if (!usable) return {DesfireStatus::kPermissionDenied, CommMode::kPlain};
  if (!ctx.session.authKey) return {DesfireStatus::kAuthenticationError, CommMode::kPlain};
  return {DesfireStatus::kPermissionDenied, CommMode::kPlain};
}

DesfireStatus CheckMasterOrFree(DesfireContext& ctx, uint8_t freeBit) {
  if (ctx.KeySettings() & freeBit) return DesfireStatus::kOk;
  // Without the free bit, a session under another key gets the same authentication error as no
  // session.
  return ctx.AuthenticatedWith(0) ? DesfireStatus::kOk : DesfireStatus::kAuthenticationError;
}

}  // namespace rdrsim
