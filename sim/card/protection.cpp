/*
 * Chooses the protection scheme on each call: with no ev1 channel in the session, the calls go to
 * the stateless functions with the session key, otherwise to the channel. The channel's operations
 * move its chaining value, so a command should be unprotected once and before its answer is
 * protected.
 */
#include "protection.h"

#include "desfire_secure.h"

namespace rdrsim {

Bytes Protect(DesfireContext& ctx, CommMode mode, std::span<const uint8_t> data) {
  if (!ctx.session.ev1) return Protect(mode, ctx.session.sessionKey, data);
  // This also marks the answer as sealed, so no CMAC is added to it later.
  if (mode == CommMode::kEnciphered) return ctx.session.ev1->EncipherAnswer(data);
  return Bytes(data.begin(), data.end());
}

size_t ProtectedSize(DesfireContext& ctx, CommMode mode, size_t length) {
  if (!ctx.session.ev1) return ProtectedSize(mode, length);
  switch (mode) {
    case CommMode::kMaced:
      return Ev1Channel::MacedSize(length);
    case CommMode::kEnciphered:
      return ctx.session.ev1->EncipheredSize(length);
    case CommMode::kPlain:
      break;
  }
  return length;
}

std::optional<Bytes> Unprotect(DesfireContext& ctx, CommMode mode,
                               std::span<const uint8_t> received, size_t length) {
  if (!ctx.session.ev1) return Unprotect(mode, ctx.session.sessionKey, received, length);
  if (received.size() != ProtectedSize(ctx, mode, length)) return std::nullopt;
  switch (mode) {
    case CommMode::kMaced:
      // The check runs over the command the channel has collected, not over received, which merely
      // supplies the data returned below.
      if (!ctx.session.ev1->VerifyMacedCommand()) return std::nullopt;
      break;
    case CommMode::kEnciphered: {
      std::optional<Bytes> plain = ctx.session.ev1->DecipherCommand(received, length);
      // The channel returns the CRC32 behind the data; cutting to length drops it.
      if (plain) plain->resize(length);
      return plain;
    }
    case CommMode::kPlain:
      break;
  }
  // In MACed mode this leaves off the 8 CMAC bytes; in plain mode it copies everything.
  return Bytes(received.begin(), received.begin() + static_cast<std::ptrdiff_t>(length));
}

std::optional<Bytes> Decipher(DesfireContext& ctx, std::span<const uint8_t> cryptogram,
                              size_t length) {
  if (!ctx.session.ev1) return Decipher(ctx.session.sessionKey, cryptogram, length);
  return Unprotect(ctx, CommMode::kEnciphered, cryptogram, length);
}

}  // namespace rdrsim
