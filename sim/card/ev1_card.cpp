// Commands of the card as a whole that come with EV1.
#include "ev1_commands.h"

namespace rdrsim {

namespace {

constexpr uint8_t kCardConfiguration = 0x00;
constexpr uint8_t kFormatDisabled = 0x01;

}  // namespace

// 51  ->  00 E[uid(7) CRC32 00...]; only under an EV1 session.
Bytes GetCardUid(DesfireContext& ctx, CommandData data) {
  if (!data.empty()) return Status(DesfireStatus::kLengthError);
  if (!ctx.session.ev1) return Status(DesfireStatus::kAuthenticationError);
  return Ok(ctx.session.ev1->EncipherAnswer(ctx.card.uid));
}

// 5C option E[data CRC32 00...], at the card level under its master key. Option 00 is the
// card's configuration byte: bit 0 disables FormatPICC for good. What the card does not
// model (random UID, the default key, the ATS) is a parameter error.
Bytes SetConfiguration(DesfireContext& ctx, CommandData data) {
  if (data.empty()) return Status(DesfireStatus::kLengthError);
  if (ctx.App()) return Status(DesfireStatus::kPermissionDenied);
  if (!ctx.session.ev1 || !ctx.AuthenticatedWith(0)) {
    return Status(DesfireStatus::kAuthenticationError);
  }
  if (data[0] != kCardConfiguration) return Status(DesfireStatus::kParameterError);
  const CommandData cryptogram = data.subspan(1);
  Ev1Channel& channel = *ctx.session.ev1;
  if (cryptogram.size() != channel.EncipheredSize(1)) return Status(DesfireStatus::kLengthError);
  const std::optional<Bytes> plain = channel.DecipherCommand(cryptogram, 1);
  if (!plain) return Status(DesfireStatus::kIntegrityError);
  const uint8_t configuration = (*plain)[0];
  if ((configuration & ~kFormatDisabled) != 0) return Status(DesfireStatus::kParameterError);
  if (configuration & kFormatDisabled) ctx.card.formatDisabled = true;
  return Ok();
}

}  // namespace rdrsim
