// The commands EV1 adds to the native set, one handler each (the same shape as
// desfire_commands.h), and the key rule they share with the first generation's ChangeKey.
#pragma once

#include "desfire_commands.h"

namespace rdrsim {

// ISO (0x1A) and AES (0xAA) authentication and the 0xAF that follows (ev1_auth.cpp).
Bytes AuthenticateIso(DesfireContext& ctx, CommandData data);
Bytes AuthenticateAes(DesfireContext& ctx, CommandData data);
Bytes FinishEv1Authentication(DesfireContext& ctx, CommandData data);

// ChangeKey under an EV1 session (ev1_change_key.cpp).
Bytes Ev1ChangeKey(DesfireContext& ctx, CommandData data);
// Who may change key `keyNo` of the selected level (desfire_keys.cpp).
DesfireStatus MayChangeKey(DesfireContext& ctx, uint8_t keyNo);

// The card (ev1_card.cpp).
Bytes GetCardUid(DesfireContext& ctx, CommandData data);
Bytes SetConfiguration(DesfireContext& ctx, CommandData data);

// ISO identifiers (ev1_directory.cpp).
Bytes GetDfNames(DesfireContext& ctx, CommandData data);
Bytes GetIsoFileIds(DesfireContext& ctx, CommandData data);
// ISO file identifiers the card keeps for itself (the MF, the reserved and the invalid one).
bool ReservedFileId(uint16_t id);

}  // namespace rdrsim
